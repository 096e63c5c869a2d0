/*
 * Writes the banner, and the start and end of a file's report line. What endReportLine leaves on
 * the line decides whether the next startReportLine has anything to blank; the console's column
 * carries that between them.
 */
#include "console/report_line.h"

#include "console/messages.h"

namespace sfx::console {

void writeBanner(Console& console) { console.writeString(MSG_BANNER); }

void startReportLine(Console& console, const std::uint8_t* path, std::size_t prefixLength,
                     ReportOptions options) {
    if (options.oneLine && console.column != 0) {
        // Copied first, since writeCR sets column to 0 and the spaces count it up again.
        std::uint8_t width = console.column;
        console.writeCR();
        for (std::uint8_t i = 0; i < width; ++i) console.writeChar(' ');
        console.writeCR();
    }
    console.writeString(options.nameOnly ? path + prefixLength : path);
}

void endReportLine(Console& console, FileResult result, ReportOptions options) {
    switch (result) {
        case FileResult::Written:
            // Under oneLine a success leaves its line open for the next one to blank.
            if (!options.oneLine) console.writeString(MSG_LINE_END);
            return;
        case FileResult::OpenFailed: console.writeString(MSG_OPEN); break;
        case FileResult::CrcFailed: console.writeString(MSG_CRC); break;
        case FileResult::ReadFailed: console.writeString(MSG_READ); break;
        case FileResult::WriteFailed: console.writeString(MSG_WRITE); break;
    }
    // Its LF and CR bring column back to 0, so under oneLine the next start does not blank a
    // failure.
    console.writeString(MSG_FILE_ERROR);
}

}  // namespace sfx::console
