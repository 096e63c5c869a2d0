/*
 * Reads the extension block from the end of a volume and judges whether it can be used. Control
 * runs from the cheap checks to the dear ones: readBlockFooter settles the identity and the
 * status, and readExtensionBlock goes on only from Ok, to the payload's CRC, its unpacking into a
 * MemorySink, its parsing through a Cursor and the comparison with the listing. A check that fails
 * after the magic was found leaves through failed(), which keeps the reason. linkStaysInside works
 * apart from this, on path text alone, without touching the file system.
 */
#include "reader/extension_block.h"

#include <algorithm>
#include <span>

#include "common/byte_order.h"
#include "common/crc32c.h"
#include "reader/member_unpack.h"
#include "unpack/member_format.h"

namespace sfx::reader {
namespace {

using common::readBe16;
using common::readBe32;

// A payload decodes to this at most: more is damage, not a tree (a packed member
// holds far less).
constexpr std::uint64_t MAX_PAYLOAD_BYTES = 64ull << 20;

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) { return common::updateCrc32c(0, bytes.data(), bytes.size()); }

// Works on its own copy of the block and empties both tables, so that a half-parsed payload never
// gets out. The set's identity and the size stay as far as they were read, so a caller can still
// see them in a failed block.
ExtensionBlock failed(ExtensionBlock block, BlockStatus status, std::string problem) {
    block.status = status;
    block.problem = std::move(problem);
    block.records.clear();
    block.entries.clear();
    return block;
}

// Collects the unpacked payload in memory. Both ways of writing hold to MAX_PAYLOAD_BYTES, so a
// small packed member cannot grow the vector without bound.
class MemorySink : public MemberSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        if (bytes_.size() + bytes.size() > MAX_PAYLOAD_BYTES) return false;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    // Room at the end, so that the unpacker copies straight into it; past the limit,
    // write() refuses.
    std::uint8_t* writeInPlace(std::size_t count) override {
        // The pointer returned below is good only until the vector grows again, so it must be
        // filled before the next write.
        if (bytes_.size() + count > MAX_PAYLOAD_BYTES) return nullptr;
        bytes_.resize(bytes_.size() + count);
        return bytes_.data() + bytes_.size() - count;
    }
    std::vector<std::uint8_t> bytes_;
};

// Reads fields in order; once a field runs past the end, every later read fails too.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }

    std::uint8_t u8() { return have(1) ? bytes_[at_++] : 0; }
    std::uint16_t be16() {
        if (!have(2)) return 0;
        at_ += 2;
        return readBe16(bytes_, at_ - 2);
    }
    std::uint32_t be32() {
        if (!have(4)) return 0;
        at_ += 4;
        return readBe32(bytes_, at_ - 4);
    }
    // The seconds are 64 bits, high half first, followed by the nanoseconds. A full second or more
    // of nanoseconds marks the whole cursor as failed, as an overrun does.
    volume::Timestamp time() {
        const std::uint64_t high = be32(), low = be32();
        volume::Timestamp t{static_cast<std::int64_t>(high << 32 | low), be32()};
        if (t.nanoseconds >= 1000000000) ok_ = false;
        return t;
    }
    // A 16-bit length and then that many bytes, with no NUL expected. If the length itself could
    // not be read it is 0, and have(0) still fails because the cursor has failed already.
    std::string text() {
        const std::uint16_t length = be16();
        if (!have(length)) return {};
        std::string value(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length;
        return value;
    }

private:
    // Every read passes through here before it moves at_, so at_ never exceeds the size and the
    // subtraction cannot wrap. Comparing with what is left, instead of adding count to at_, also
    // keeps a huge count from overflowing.
    bool have(std::size_t count) {
        if (ok_ && count <= bytes_.size() - at_) return true;
        ok_ = false;
        return false;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool parsePayload(std::span<const std::uint8_t> payload, ExtensionBlock& block) {
    Cursor in(payload);
    const std::uint32_t records = in.be32(), entries = in.be32();
    // Each needs its fixed fields: counts beyond what the bytes hold are damage, and
    // nothing is reserved for them.
    if (!in.ok() || records > in.left() / volume::RECORD_FIXED_SIZE) return false;
    block.records.reserve(records);
    // A failed read yields zeros and empty strings rather than stopping, so the last record pushed
    // may be partly made up. The test of in.ok() after the loop rejects the payload then.
    for (std::uint32_t i = 0; i < records && in.ok(); ++i) {
        volume::RecordMetadata record;
        record.hostPath = in.text();
        record.mode = in.be32();
        record.mtime = in.time();
        record.linkGroup = in.be32();
        record.unpackedSize = in.be32();
        record.checksum = in.be32();
        block.records.push_back(std::move(record));
    }
    if (!in.ok() || entries > in.left() / volume::ENTRY_FIXED_SIZE) return false;
    for (std::uint32_t i = 0; i < entries && in.ok(); ++i) {
        volume::TreeEntry entry;
        const std::uint8_t kind = in.u8();
        // The kind is checked before the cast, and it decides the layout: only a symbolic link has
        // a target after its time, so an unknown kind would leave the cursor unable to find the
        // next entry.
        if (kind != std::uint8_t(volume::EntryKind::Directory) && kind != std::uint8_t(volume::EntryKind::SymbolicLink))
            return false;
        entry.kind = volume::EntryKind(kind);
        entry.hostPath = in.text();
        entry.mode = in.be32();
        entry.mtime = in.time();
        if (entry.kind == volume::EntryKind::SymbolicLink) entry.target = in.text();
        block.entries.push_back(std::move(entry));
    }
    // Bytes left over are refused too: the tables must fill the payload exactly.
    return in.ok() && in.atEnd();
}

}  // namespace

ExtensionBlock readBlockFooter(const VolumeFile& volume) {
    ExtensionBlock block;
    const std::uint64_t size = volume.size();
    constexpr std::uint64_t TAIL = volume::BLOCK_FOOTER_SIZE + 4;
    std::array<std::uint8_t, volume::BLOCK_FOOTER_SIZE> footer{};
    // Too short a file, a failed read and a missing magic all return the block as constructed,
    // with status Absent and no problem text. The size is tested first, as size - TAIL would wrap
    // otherwise.
    if (size < TAIL || !volume.readAt(size - TAIL, footer)) return block;
    if (!std::equal(std::begin(volume::BLOCK_MAGIC), std::end(volume::BLOCK_MAGIC), footer.begin())) return block;
    // The footer's CRC covers the bytes before its own field. It comes ahead of every other field,
    // so that none of them is used or quoted in a message before it has passed.
    if (readBe32(footer, volume::FOOTER_CRC) != crc32c(std::span(footer).first(volume::FOOTER_CRC)))
        return failed(block, BlockStatus::Damaged, "its footer fails its CRC");
    if (readBe16(footer, volume::FOOTER_VERSION) != volume::BLOCK_VERSION ||
        readBe16(footer, volume::FOOTER_SIZE_FIELD) != volume::BLOCK_FOOTER_SIZE)
        return failed(block, BlockStatus::Damaged,
                      "its version " + std::to_string(readBe16(footer, volume::FOOTER_VERSION)) +
                          " is not one this sfx reads (1)");
    std::copy_n(footer.begin() + volume::FOOTER_SET_ID, 8, block.setId.begin());
    block.volumeNumber = readBe16(footer, volume::FOOTER_VOLUME_NUMBER);
    block.volumeCount = readBe16(footer, volume::FOOTER_VOLUME_COUNT);
    block.setFiles = readBe32(footer, volume::FOOTER_SET_FILES);
    const std::uint32_t payloadSize = readBe32(footer, volume::FOOTER_PAYLOAD_SIZE);
    // Widened before the addition, since a payload size near the 32-bit limit would wrap.
    block.size = std::uint64_t{payloadSize} + volume::BLOCK_FOOTER_SIZE;
    // Volumes count from 1: 3 of 3 passes, while 0 of 3 and 4 of 3 are refused.
    if (block.volumeNumber == 0 || block.volumeNumber > block.volumeCount)
        return failed(block, BlockStatus::Damaged, "its footer gives volume " + std::to_string(block.volumeNumber) +
                                                       " of " + std::to_string(block.volumeCount));
    // The 4 bytes at the file's end and the footer are already taken out of this bound. It is what
    // lets readExtensionBlock subtract block.size from the file's size without wrapping.
    if (payloadSize > size - TAIL) return failed(block, BlockStatus::Damaged, "its payload runs past the file's start");
    if (readBe32(footer, volume::FOOTER_DIRECTORY_OFFSET) != volume.directoryOffset())
        return failed(block, BlockStatus::Disagrees, "it names another directory offset than the trailer's");
    if (readBe32(footer, volume::FOOTER_DIRECTORY_CRC) != crc32c(volume.directory()))
        return failed(block, BlockStatus::Disagrees, "it was written for another directory (its CRC-32C differs)");
    block.status = BlockStatus::Ok;
    return block;
}

ExtensionBlock readExtensionBlock(const VolumeFile& volume, const DirectoryListing& listing) {
    ExtensionBlock block = readBlockFooter(volume);
    if (!block.ok()) return block;
    const std::uint64_t payloadStart = volume.size() - 4 - block.size;
    const std::uint64_t payloadSize = block.size - volume::BLOCK_FOOTER_SIZE;
    const std::uint64_t directoryEnd = std::uint64_t{volume.directoryOffset()} + volume.directorySize();
    // Both ranges exclude their end, so touching is allowed: with a directory at 100 to 200, a
    // payload starting at 200 or ending at 100 passes, and one starting at 199 overlaps.
    if (payloadStart < directoryEnd && payloadStart + payloadSize > volume.directoryOffset())
        return failed(block, BlockStatus::Damaged, "its payload overlaps the directory");
    std::vector<std::uint8_t> member(payloadSize);
    std::array<std::uint8_t, 4> stored{};
    // readBlockFooter keeps only some of the fields, so the payload's CRC is fetched from the
    // footer again here.
    if (!volume.readAt(payloadStart, member) ||
        !volume.readAt(volume.size() - 4 - volume::BLOCK_FOOTER_SIZE + volume::FOOTER_PAYLOAD_CRC, stored))
        return failed(block, BlockStatus::Damaged, "it cannot be read");
    if (readBe32(stored, 0) != crc32c(member)) return failed(block, BlockStatus::Damaged, "its payload fails its CRC-32C");
    MemorySink sink;
    unpack::WorkArea work;
    // The cast cuts off an offset above 32 bits; the condition below tests for that first, before
    // this result counts.
    const MemberAt at = volume.memberAt(static_cast<std::uint32_t>(payloadStart));
    // The payload is the member whole, read already: it is unpacked from where it lies.
    if (payloadStart > 0xFFFFFFFF || at.status != MemberStatus::Ok || at.end() != payloadStart + payloadSize ||
        !unpackFromMemory(member, sink, work).ok)
        return failed(block, BlockStatus::Damaged, "its payload does not unpack");
    if (!parsePayload(sink.bytes_, block)) return failed(block, BlockStatus::Damaged, "its tables are malformed");

    std::size_t records = 0;
    for (const ListedGroup& group : listing.groups) records += group.files.size();
    // Records are matched to files by position alone, so the counts must be equal before the loop
    // below may index block.records with i.
    if (records != block.records.size())
        return failed(block, BlockStatus::Disagrees,
                      "it describes " + std::to_string(block.records.size()) + " files, the directory " +
                          std::to_string(records));
    std::size_t i = 0;
    for (const ListedGroup& group : listing.groups)
        for (const ListedFile& file : group.files) {
            const volume::RecordMetadata& record = block.records[i++];
            // A member without a usable header has no size to compare. It is passed over here and
            // does not make the block unusable.
            if (file.member.status == MemberStatus::Ok && file.member.header.unpackedSize != record.unpackedSize)
                return failed(block, BlockStatus::Disagrees,
                              "it gives " + group.groupName + file.fileName + " another size than its member");
        }
    return block;
}

std::string setIdText(const std::array<std::uint8_t, 8>& id) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : id) {
        // The high half of each byte comes first, so 0xA5 gives "a5" and leading zeros are kept.
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

namespace {

// The components of a '/' path, empty ones included.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

}  // namespace

// Follows the target one component at a time, with `at` as the directory reached below the root.
// For a link "a/b/l", the target "../c" goes from a/b to a and ends at a/c, which is inside;
// "../../../x" finds `at` empty at its third ".." and is refused.
bool linkStaysInside(const std::string& linkPath, const std::string& target,
                     const std::function<bool(const std::string&)>& isLink) {
    if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
    // The link's own directory is where its target is read from.
    std::vector<std::string> at = componentsOf(linkPath);
    // Drops the link's own name. componentsOf never returns an empty list, so there is always a
    // component to remove.
    at.pop_back();
    bool throughLink = false;
    for (const std::string& part : componentsOf(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." behind a link climbs from wherever that link leads.
            if (at.empty() || throughLink) return false;
            at.pop_back();
            continue;
        }
        // isLink is asked about the full path from the root, joined by '/', as it stands after any
        // ".." before it. Once one component is a link, throughLink stays set for the rest of the
        // target, because `at` then no longer tells where the path really leads.
        std::string path;
        for (const std::string& step : at) path += step + "/";
        at.push_back(part);
        throughLink = throughLink || isLink(path + part);
    }
    return true;
}

}  // namespace sfx::reader
