#include "tools/simdump.h"

#include "tools/simclock.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace tarviks {
namespace {

bool writeFileAtomically(const fs::path &path, const void *bytes, std::size_t size)
{
    const fs::path temp = path.string() + ".tmp";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    // An empty object is a valid upload: nothing to write, and no pointer to write it from.
    const bool written = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

void appendBigEndian(std::vector<uint8_t> &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void appendChunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
    appendBigEndian(png, uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The simulator's CRC-32 is zlib's, the one PNG uses.
    appendBigEndian(png, crc32(png.data() + start, png.size() - start));
}

// The picture as an 8-bit RGB PNG, made here with zlib so that the simulator needs no GUI
// library on a headless station.
bool writePicture(const fs::path &path, const std::vector<uint8_t> &rgb, int w, int h)
{
    const std::size_t stride = std::size_t(w) * 3;
    std::vector<uint8_t> rows;
    rows.reserve(std::size_t(h) * (stride + 1));
    for (int y = 0; y < h; ++y) {
        rows.push_back(0); // filter: none
        const auto row = rgb.begin() + std::ptrdiff_t(std::size_t(y) * stride);
        rows.insert(rows.end(), row, row + std::ptrdiff_t(stride));
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(
            packed.data(), &packedSize, rows.data(), uLong(rows.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    appendBigEndian(header, uint32_t(w));
    appendBigEndian(header, uint32_t(h));
    // 8 bits a channel, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), { 8, 2, 0, 0, 0 });
    std::vector<uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return writeFileAtomically(path, png.data(), png.size());
}

void warn(const fs::path &path)
{
    std::fprintf(stderr, "tarviks-sim: cannot write %s\n", path.c_str());
}

} // namespace

Log::~Log()
{
    if (m_file)
        std::fclose(m_file);
}

bool Log::open(const std::string &path)
{
    if (path.empty())
        return true;
    m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void Log::line(int64_t t, const std::string &text)
{
    if (!m_file)
        return;
    std::fprintf(m_file, "%lld.%06lld %s\n", static_cast<long long>(t / kNsPerSecond),
        static_cast<long long>((t % kNsPerSecond) / 1000), text.c_str());
    std::fflush(m_file);
}

bool Dump::open(const std::string &dir)
{
    if (dir.empty())
        return true;
    m_dir = dir;
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    if (!fs::is_directory(m_dir))
        return false;
    // Left over from an earlier run: the directory shows this run's table only.
    removeObjectFiles();
    return true;
}

void Dump::stored(int number, const StoredObject &o)
{
    const fs::path bin = m_dir / (std::to_string(number) + ".bin");
    if (!writeFileAtomically(bin, o.bytes.data(), o.bytes.size()))
        warn(bin);
    const fs::path png = m_dir / (std::to_string(number) + ".png");
    std::error_code ec;
    fs::remove(png, ec);
    if (o.code == 0x31 && o.kind == 0) {
        const std::vector<uint8_t> rgb = pixelsToRgb(o.bytes, o.width, o.height);
        if (!rgb.empty() && !writePicture(png, rgb, o.width, o.height))
            warn(png);
    }
}

void Dump::table(const std::string &text)
{
    const fs::path path = m_dir / "table.txt";
    if (!writeFileAtomically(path, text.data(), text.size()))
        warn(path);
}

void Dump::removeObjectFiles()
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(m_dir, ec)) {
        const fs::path p = entry.path();
        const std::string stem = p.stem().string();
        const bool numbered = !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        });
        if (numbered && (p.extension() == ".bin" || p.extension() == ".png"))
            fs::remove(p, ec);
    }
}

} // namespace tarviks
