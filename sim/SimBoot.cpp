/*
 * Checks a flash image uploaded to the simulated controller and decides what booting it does.
 * checkUploadedImage uses the version record to choose the F405 or F101 check. Each check reads
 * the image directory or verifies a stored CRC word with wordCrc, and the result is Firmware,
 * ResourcesOnly or Bad, together with a text. bootUploadedImage writes a new version into the
 * record only for Firmware, and returns a one-line report in every case.
 */
#include "sim/SimBoot.h"

#include "sim/SimWire.h"

#include <cstring>
#include <vector>

namespace sim {

namespace {

// The directory holds 192 entries of 8 bytes, which fill the first 0x600 bytes. That is why the
// first entry must start at 0x600.
constexpr int kDirectoryEntries = 192;
constexpr int kDirectoryBytes = 8 * kDirectoryEntries;
// No entry may reach past this: start + length must be at most 0x7FFFF.
constexpr std::uint32_t kImageLimit = 0x7FFFF;
constexpr int kVersionOffset = 0;
constexpr int kVersionWidth = 6;
// The offset in the version record where the three bytes compared with "QPB" begin.
constexpr int kRealizationOffset = 8;

// F101: the program area is directory entry 4, 0x1D800 bytes whose last word is the CRC word.
constexpr int kF101ProgramEntry = 4;
constexpr std::uint32_t kF101ProgramStart = 0x2900;
constexpr std::uint32_t kF101ProgramSize = 0x1D800;
// F405: a firmware image has no directory; its CRC word follows the 0x5FFFC bytes it covers.
constexpr std::uint32_t kF405CrcOffset = 0x5FFFC;

// The controller's CRC unit takes 32-bit little-endian words most significant bit first: the same
// as CRC-32/MPEG-2 over each word's bytes in reverse order.
std::uint32_t wordCrc(const QByteArray& flash, std::uint32_t start, std::uint32_t size,
                      std::uint32_t zeroAt) {
    // Each 4-byte word is copied with its bytes reversed, so flash bytes 11 22 33 44 become 44 33
    // 22 11. The four bytes at zeroAt stay zero, so the CRC word counts as zero in its own sum.
    // Any trailing bytes that do not fill a whole word also stay zero.
    QByteArray swapped(qsizetype(size), '\0');
    for (std::uint32_t at = 0; at + 3 < size; at += 4)
        for (std::uint32_t k = 0; k < 4; ++k)
            if (start + at + k < zeroAt || start + at + k >= zeroAt + 4)
                swapped[qsizetype(at + 3 - k)] = flash[qsizetype(start + at + k)];
    return crc32Mpeg2(swapped);
}

// The 16-bit half read at `at` becomes the low half of the result, and the half at `at` + 2
// becomes the high half.
std::uint32_t readLe32(const QByteArray& b, std::uint32_t at) {
    return std::uint32_t(readLe16(b, int(at))) | std::uint32_t(readLe16(b, int(at + 2))) << 16;
}

struct DirectoryEntry {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

// The used entries of an image's directory, or an empty list with `why` set when it is malformed:
// entries in order from 0x600 without gaps, nothing reaching 0x7FFFF, zero bytes where they belong.
std::vector<DirectoryEntry> readDirectory(const QByteArray& flash, QString& why) {
    std::vector<DirectoryEntry> entries;
    // Each entry must start where the previous one ended; the first must start right after the
    // directory. For example, entry 0 at 0x600 with length 0x100 requires entry 1 to start at
    // 0x700.
    std::uint32_t expectedStart = kDirectoryBytes;
    for (int e = 0; e < kDirectoryEntries; ++e) {
        const int at = 8 * e;
        // An all-zero entry ends the list, and nothing after it is read.
        if (flash.mid(at, 8) == QByteArray(8, '\0'))
            break;
        const DirectoryEntry entry{readBe24(flash, at + 1), readBe24(flash, at + 5)};
        // Bytes 0 and 4 of an entry must be zero; bytes 1..3 hold the start and bytes 5..7 the
        // length.
        if (flash[at] != 0 || flash[at + 4] != 0 || entry.start != expectedStart ||
            entry.start + entry.length > kImageLimit) {
            why = QStringLiteral("directory entry %1 (start 0x%2, length %3) is out of place")
                      .arg(e)
                      .arg(entry.start, 0, 16)
                      .arg(entry.length);
            return {};
        }
        entries.push_back(entry);
        expectedStart = entry.start + entry.length;
    }
    // Callers test only for emptiness, so an empty list always comes with a reason in `why`.
    if (entries.empty())
        why = QStringLiteral("no directory");
    return entries;
}

QString identification(const QByteArray& flash, std::uint32_t programStart) {
    // The text starts 0x200 bytes into the program area and is at most 80 bytes long. It is cut at
    // the first zero byte, and it comes out shorter if the image ends first.
    const QByteArray text = flash.mid(qsizetype(programStart) + 0x200, 80);
    return QString::fromLatin1(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')));
}

BootCheck checkF101(const QByteArray& flash) {
    QString why;
    const auto entries = readDirectory(flash, why);
    if (entries.empty())
        return {BootCheck::Bad, QStringLiteral("F101 image refused: ") + why};
    // Entry 4 must describe exactly the program area. An image with fewer than five entries is
    // refused here as well.
    if (entries.size() <= kF101ProgramEntry || entries[kF101ProgramEntry].start != kF101ProgramStart ||
        entries[kF101ProgramEntry].length != kF101ProgramSize)
        return {BootCheck::Bad,
                QStringLiteral("F101 image refused: directory has no program area at 0x2900")};
    // 0x2900 + 0x1D800 - 4 = 0x200FC: the last word of the program area.
    const std::uint32_t crcAt = kF101ProgramStart + kF101ProgramSize - 4;
    const std::uint32_t stored = readLe32(flash, crcAt);
    const std::uint32_t actual = wordCrc(flash, kF101ProgramStart, kF101ProgramSize, crcAt);
    const QString directory = QStringLiteral("F101 image, %1 directory entries").arg(entries.size());
    if (stored == actual)
        return {BootCheck::Firmware, directory + QStringLiteral(", firmware CRC 0x%1 ok (\"%2\")")
                                                     .arg(stored, 8, 16, QLatin1Char('0'))
                                                     .arg(identification(flash, kF101ProgramStart))};
    // A zero CRC word that does not match means the program area was left empty. The image then
    // counts as resources, not as an error.
    if (stored == 0)
        return {BootCheck::ResourcesOnly, directory + QStringLiteral(", no firmware in the program area")};
    return {BootCheck::Bad, directory + QStringLiteral(", firmware CRC word 0x%1 but the area gives 0x%2")
                                            .arg(stored, 8, 16, QLatin1Char('0'))
                                            .arg(actual, 8, 16, QLatin1Char('0'))};
}

BootCheck checkF405(const QByteArray& flash) {
    // The CRC covers bytes 0..0x5FFFB, and the zero window at 0x5FFFC lies outside that range.
    const std::uint32_t stored = readLe32(flash, kF405CrcOffset);
    const std::uint32_t actual = wordCrc(flash, 0, kF405CrcOffset, kF405CrcOffset);
    // A stored zero never counts as firmware, even if the CRC happens to match. The image is then
    // tried as a resources image with a directory.
    if (stored == actual && stored != 0)
        return {BootCheck::Firmware, QStringLiteral("F405 firmware image, CRC 0x%1 ok (\"%2\")")
                                         .arg(stored, 8, 16, QLatin1Char('0'))
                                         .arg(identification(flash, 0))};
    QString why;
    const auto entries = readDirectory(flash, why);
    if (!entries.empty())
        return {BootCheck::ResourcesOnly,
                QStringLiteral("F405 resources image, %1 directory entries").arg(entries.size())};
    // The refusal gives both the CRC mismatch and the directory's reason.
    return {BootCheck::Bad, QStringLiteral("F405 image refused: firmware CRC word 0x%1 but the image gives "
                                           "0x%2, and %3")
                                .arg(stored, 8, 16, QLatin1Char('0'))
                                .arg(actual, 8, 16, QLatin1Char('0'))
                                .arg(why)};
}

} // namespace

BootCheck checkUploadedImage(const QByteArray& flash, const QByteArray& versionRecord) {
    // Only the bytes "QPB" at offset 8 select the F405 check. Any other record, including one too
    // short, uses F101.
    const bool f405 = versionRecord.mid(kRealizationOffset, 3) == "QPB";
    return f405 ? checkF405(flash) : checkF101(flash);
}

QString bootUploadedImage(const QByteArray& flash, QByteArray& versionRecord) {
    const BootCheck check = checkUploadedImage(flash, versionRecord);
    switch (check.kind) {
    case BootCheck::Firmware: {
        // The booted version text is copied into a 6-byte field of zeros, so a shorter text is
        // padded with zero bytes.
        QByteArray version(kVersionWidth, '\0');
        std::memcpy(version.data(), kBootedFirmwareVersion, std::strlen(kBootedFirmwareVersion));
        versionRecord.replace(kVersionOffset, kVersionWidth, version);
        return QStringLiteral("boot: %1; now running firmware %2").arg(check.found, kBootedFirmwareVersion);
    }
    // Resources only: the version record is left as it was.
    case BootCheck::ResourcesOnly:
        return QStringLiteral("boot: %1; firmware unchanged").arg(check.found);
    case BootCheck::Bad:
        break;
    }
    return QStringLiteral("boot: bad image, keeping the old firmware: %1").arg(check.found);
}

} // namespace sim
