/*
 * Keeps a byte model of the controller flash and fills it from stored firmware, where each stored
 * line is deciphered, read as an Intel HEX record, and its data is written at the current base
 * plus the record address. DecodeFirmwareHex looks a resource up by its lower-cased name and
 * decodes it once through DecodeStoredHex and ApplyHexRecord. While it decodes, it points written_
 * at a span list, so a later call replays those bytes without deciphering again. Place,
 * PlaceRawResource and FillFlash write raw bytes, and FlashCrc32 checksums a range word by word.
 * The cipher object is made on the first decoding and kept for later ones.
 */
#include "flash/FlashMirror.h"

#include "flash/IntelHex.h"
#include "flash/NamedResources.h"
#include "flash/TextLines.h"

#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The CRC unit shifts a whole word through the register; as that is linear, the shift of the
// register equals the XOR of the shifts of its four bytes, taken from four tables of 256 words
// (table k: byte value v placed at bits 8k to 8k+7, shifted 32 times).
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeCrcTables() {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int k = 0; k < 4; ++k)
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t crc = v << (8 * k);
            for (int bit = 0; bit < 32; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            tables[static_cast<std::size_t>(k)][v] = crc;
        }
    return tables;
}
constexpr auto kCrcTables = MakeCrcTables();

bool InMirror(std::uint64_t address) {
    return address >= kFlashMirrorBase && address <= kFlashMirrorLast;
}

} // namespace

TFlashMirror::TFlashMirror() : bytes_(kFlashMirrorSize, 0) {}
TFlashMirror::~TFlashMirror() = default;

bool TFlashMirror::DecodeFirmwareHex(const QString& name, TFirmwareDecodeReport* report) {
    const QString key = name.toLower(); // resource names are looked up without regard to case
    // A cached decoding replays its spans in the order they were first written, so overlapping
    // records end with the same bytes as a full decoding would give.
    if (const auto known = decoded_.find(key); known != decoded_.end()) {
        for (const WrittenSpan& span : known->second.spans)
            std::memcpy(At(span.address), span.bytes.data(), span.bytes.size());
        if (report)
            *report = known->second.report;
        return true;
    }
    const auto stored = flash::LoadNamedResource(name);
    if (!stored) {
        if (report)
            report->Error = QStringLiteral("the program carries no firmware resource \"%1\"").arg(name);
        return false;
    }
    DecodedFirmware decoded;
    written_ = &decoded.spans;
    // Resetting on every return keeps written_ from pointing at the local span list once this
    // function has ended; a direct DecodeStoredHex call then notes nothing.
    const auto stopNoting = qScopeGuard([this] { written_ = nullptr; });
    const bool ok = DecodeStoredHex(*stored, &decoded.report);
    if (report)
        *report = decoded.report;
    // Only successes are cached, so a failed resource is deciphered again next time; the bytes it
    // wrote before failing stay in the mirror.
    if (ok)
        decoded_.emplace(key, std::move(decoded));
    return ok;
}

bool TFlashMirror::DecodeStoredHex(QByteArrayView stored, TFirmwareDecodeReport* report) {
    TFirmwareDecodeReport local;
    TFirmwareDecodeReport& r = report ? *report : local;
    r = {};
    if (!cipher_)
        cipher_ = std::make_unique<flash::FirmwareLineCipher>();
    if (!cipher_->ready()) {
        r.Error = QStringLiteral("OpenSSL does not provide the firmware cipher");
        return false;
    }
    // Base stays 0 until an extended linear address record sets it, and it carries across lines
    // through the lambda's capture.
    std::uint32_t base = 0;
    std::string text;
    return flash::ForEachLine(
        {stored.data(), static_cast<std::size_t>(stored.size())}, [&](int line, std::string_view base64) {
            if (line >= flash::kMaxStoredLines) {
                r.FailedLine = line;
                r.Error = QStringLiteral("more than %1 lines").arg(flash::kMaxStoredLines);
                return false;
            }
            ++r.Lines;
            // Such lines are counted and skipped, and decoding goes on with the next line.
            if (!cipher_->decipher(line, base64, text) || text.empty() || text[0] != ':') {
                ++r.NotRecords;
                return true;
            }
            if (ApplyHexRecord(text, base, r))
                return true;
            r.FailedLine = line;
            r.Error = QStringLiteral("line %1: a record field is not hexadecimal").arg(line + 1);
            return false;
        });
}

bool TFlashMirror::ApplyHexRecord(std::string_view text, std::uint32_t& base, TFirmwareDecodeReport& report) {
    flash::HexRecordHead head;
    if (!flash::ReadHexRecordHead(text, head))
        return false;
    if (head.type == flash::kHexData && head.count > 0) {
        // Example: after an extended address record of 0x0800, a record at 0x1234 lands at
        // 0x08001234.
        const std::uint32_t address = base + static_cast<std::uint32_t>(head.address);
        if (!InMirror(address)) {
            ++report.OutsideRecords;
            return true;
        }
        const auto count = static_cast<std::size_t>(head.count);
        // The text is ':', a two-digit count, a four-digit address and a two-digit type (9
        // characters), followed by two hex digits per data byte.
        if (text.size() < 9 + 2 * count)
            return false;
        // Only the start address is checked against the mirror, so the data is clipped at its end:
        // a 4-byte record at 0x080FFFFE keeps 2 bytes, though all 4 are still checked as hex.
        const std::size_t kept = std::min<std::size_t>(count, kFlashMirrorLast - address + 1);
        std::uint8_t* out = At(address);
        int invalid = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const int high = flash::kHexDigitValues.value[static_cast<unsigned char>(text[9 + 2 * j])];
            const int low = flash::kHexDigitValues.value[static_cast<unsigned char>(text[10 + 2 * j])];
            // A digit that is not hex gives a negative value, and its sign bit survives the OR;
            // bytes already stored for this record stay written.
            invalid |= high | low;
            if (j < kept)
                out[j] = static_cast<std::uint8_t>(high * 16 + low);
        }
        if (invalid < 0)
            return false;
        if (written_) {
            // A record that starts where the last span ends extends that span: a 16-byte span at
            // 0x08000000 takes a record at 0x08000010.
            if (written_->empty() || written_->back().address + written_->back().bytes.size() != address)
                written_->push_back({address, {}});
            written_->back().bytes.insert(written_->back().bytes.end(), out, out + kept);
        }
        ++report.DataRecords;
        return true;
    }
    if (head.type == flash::kHexExtendedLinearAddress && head.count == 2) {
        const int high = flash::HexPair(text, 9);
        const int low = flash::HexPair(text, 11);
        if (high < 0 || low < 0)
            return false;
        // The two data bytes become the upper 16 bits: 0x08 0x00 gives a base of 0x08000000.
        base = static_cast<std::uint32_t>(high * 256 + low) << 16;
        ++report.OtherRecords;
        return true;
    }
    // Every other type, including type 04 with a count other than 2, is only counted and leaves
    // the base unchanged.
    ++report.OtherRecords;
    return true;
}

bool TFlashMirror::PlaceRawResource(const QString& name, std::uint32_t address) {
    const auto bytes = flash::LoadNamedResource(name);
    if (!bytes)
        return false;
    Place(*bytes, address);
    return true;
}

void TFlashMirror::Place(QByteArrayView bytes, std::uint32_t address) {
    if (!InMirror(address))
        return;
    const auto room = static_cast<qsizetype>(kFlashMirrorLast - address + 1);
    std::memcpy(At(address), bytes.data(), static_cast<std::size_t>(std::min(bytes.size(), room)));
}

void TFlashMirror::FillFlash(std::uint32_t address, std::uint32_t count, std::uint8_t value) {
    // The sum is taken in 64 bits so it cannot wrap, and a count that would reach the last byte
    // fills nothing.
    if (count == 0 || !InMirror(address) || std::uint64_t{address} + count > kFlashMirrorLast)
        return;
    std::memset(At(address), value, count);
}

std::uint32_t TFlashMirror::FlashCrc32(std::uint32_t first, std::uint32_t end) const {
    std::uint32_t crc = 0xFFFFFFFFu;
    // The address is 64-bit so stepping near the top does not wrap; a range whose length is not a
    // multiple of 4 reads a final whole word past end, and bytes outside the mirror count as zero.
    for (std::uint64_t a = first; a < end; a += 4) {
        std::uint32_t word = 0;
        if (InMirror(a) && InMirror(a + 3)) {
            const std::uint8_t* p = At(static_cast<std::uint32_t>(a));
            word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                   std::uint32_t{p[3]} << 24;
        } else {
            for (int k = 0; k < 4; ++k)
                if (InMirror(a + k))
                    word |= std::uint32_t{*At(static_cast<std::uint32_t>(a + k))} << (8 * k);
        }
        crc ^= word;
        // Four table lookups replace the 32 single-bit steps for one word.
        crc = kCrcTables[0][crc & 0xFF] ^ kCrcTables[1][(crc >> 8) & 0xFF] ^
              kCrcTables[2][(crc >> 16) & 0xFF] ^ kCrcTables[3][crc >> 24];
    }
    return crc;
}
