/*
 * Builds each file's output path in one shared buffer: destination, group name, file name.
 * buildGroupPath sets the prefix length and the usable flag, so it must run before appendFileName,
 * which writes each name over the last one behind the same prefix. While the flag is false, every
 * name fails.
 */
#include "driver/output_path.h"

#include <algorithm>

#include "common/copy_upper.h"
#include "common/name_guard.h"

namespace sfx::driver {

void OutputPath::buildGroupPath(platform::Host& host, std::span<const std::uint8_t> destination,
                                const std::uint8_t* groupName) {
    prefixLength_ = 0;
    trustedLength_ = 0;
    prefixUsable_ = false;
    if (buffer_.empty()) return;

    common::CopyResult copy = common::copyUpper(destination, buffer_);
    std::size_t n = copy.length;
    bool fits = copy.fits;
    if (fits && n > 0 && buffer_[n - 1] != ':' && buffer_[n - 1] != '\\') {
        // Room for the backslash and the NUL behind it.
        if (n + 2 > buffer_.size()) {
            fits = false;
        } else {
            buffer_[n++] = '\\';
            buffer_[n] = 0;
        }
    }
    trustedLength_ = n;
    std::size_t length = n;
    if (fits) {
        std::span<const std::uint8_t> name(groupName, common::textLength(groupName) + 1);
        common::CopyResult group = common::copyUpper(name, buffer_.subspan(n));
        length = n + group.length;
        fits = group.fits;
        prefixUsable_ = fits && common::isSafeName(buffer_.subspan(n, group.length), common::NameKind::Group);
    }
    prefixLength_ = length;
    if (!prefixUsable_) return;

    // Each backslash becomes a NUL for one call, then is put back. With C:\OUT and SUB\, n is 7,
    // and the calls get C:, C:\OUT and C:\OUT\SUB with trusted lengths 2, 6 and 7.
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer_[i] != '\\') continue;
        buffer_[i] = 0;
        host.makeDirectory(reinterpret_cast<const char*>(buffer_.data()), std::min(n, i));
        buffer_[i] = '\\';
    }
}

bool OutputPath::appendFileName(const std::uint8_t* fileName) {
    if (buffer_.empty()) return false;
    std::span<const std::uint8_t> name(fileName, common::textLength(fileName) + 1);
    common::CopyResult copy = common::copyUpper(name, buffer_.subspan(prefixLength_));
    return prefixUsable_ && copy.fits &&
           common::isSafeName(buffer_.subspan(prefixLength_, copy.length), common::NameKind::File);
}

}  // namespace sfx::driver
