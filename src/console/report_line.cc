#include "console/report_line.h"

#include "console/messages.h"

namespace sfx::console {

void writeBanner(Console& console) { console.writeString(MSG_BANNER); }

void startReportLine(Console& console, const std::uint8_t* path, std::size_t prefixLength,
                     ReportOptions options) {
    if (options.oneLine && console.column != 0) {
        std::uint8_t width = console.column;
        console.writeCR();
        for (std::uint8_t i = 0; i < width; ++i) console.writeChar(' ');
        console.writeCR();
    }
    console.writeString(options.nameOnly ? path + prefixLength : path);
}

void endReportLine(Console& console, FileResult result, ReportOptions options) {
    if (result.createFailed) {
        console.writeString(MSG_OPEN);
    } else if (result.status.ok) {
        // Under oneLine a success leaves its line open for the next one to blank.
        if (!options.oneLine) console.writeString(MSG_LINE_END);
        return;
    } else {
        switch (result.status.value) {
            case unpack::READ_ERROR: console.writeString(MSG_READ); break;
            case unpack::WRITE_ERROR: console.writeString(MSG_WRITE); break;
            // BadHeader reads as a CRC failure, like both mismatches.
            default: console.writeString(MSG_CRC); break;
        }
    }
    console.writeString(MSG_FILE_ERROR);
}

}  // namespace sfx::console
