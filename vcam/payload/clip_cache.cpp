/*
 * Stores each encoded clip as one file: the magic, the key length and key, the payload count, one
 * size per payload, the payload bytes back to back, and a 64-bit FNV-1a checksum of everything
 * before it, all integers little-endian. storeCachedClip builds the file in memory and publishes
 * it by writing a temporary file and renaming it. loadCachedClip checks the magic, checksum, key
 * and sizes before it rebuilds the Clip. Reader bounds every read and keeps a failure flag that
 * stays set, so parsing continues without branching and is judged at the end.
 */
#include "clip_cache.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vcam {

namespace {

// Every cache file starts with these eight bytes; a file that does not is a miss.
constexpr char kMagic[8] = {'O', 'V', 'C', 'C', 'L', 'I', 'P', '\n'};

// 64-bit FNV-1a; the default argument is the standard offset basis, so a single call hashes a
// whole buffer.
uint64_t fnv1a(const uint8_t* data, std::size_t size, uint64_t hash = 0xcbf29ce484222325ull) {
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    }
    return hash;
}

// Writes the low `bytes` bytes least significant first, e.g. value 0x0102 with bytes 4 gives 02 01
// 00 00.
void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Reads little-endian fields from a byte block; any read past the end marks it failed.
class Reader {
public:
    // end may lie below bytes.size(), so a reader can be confined to the body before the checksum.
    explicit Reader(const std::vector<uint8_t>& bytes, std::size_t end) : bytes_(bytes), end_(end) {}
    // Assembles least significant byte first, e.g. bytes 34 12 give 0x1234; on overrun it returns
    // 0 and sets the failure flag.
    uint64_t le(int count) {
        if (!has(static_cast<std::size_t>(count))) {
            failed_ = true;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= static_cast<uint64_t>(bytes_[position_ + i]) << (8 * i);
        }
        position_ += count;
        return value;
    }
    std::span<const uint8_t> take(std::size_t count) {
        if (!has(count)) {
            failed_ = true;
            return {};
        }
        const std::span<const uint8_t> out(bytes_.data() + position_, count);
        position_ += count;
        return out;
    }
    // Compares against end_ - position_ so a huge count cannot wrap around; position_ never passes
    // end_. After one failure every has() is false, so later reads yield 0 or an empty span.
    bool has(std::size_t count) const { return !failed_ && count <= end_ - position_; }
    bool failed() const { return failed_; }
    bool atEnd() const { return position_ == end_; }

private:
    const std::vector<uint8_t>& bytes_;
    std::size_t end_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

// An unset variable and an empty one are treated alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

// On Windows the function returns before the environment lookups. Elsewhere the first non-empty
// variable in the order below wins, and an empty result means there is no cache directory.
std::filesystem::path clipCacheDirectory() {
#ifdef _WIN32
    // Windows builds encode nothing: their clips are made at build time by the native tool and
    // read from a folder of their own (vcam/dshow/prebuilt_clips.h).
    return {};
#endif
    if (const std::string own = environment("OSTREL_VCAM_CACHE"); !own.empty()) {
        return own;
    }
    if (const std::string xdg = environment("XDG_CACHE_HOME"); !xdg.empty()) {
        return std::filesystem::path(xdg) / "ostrel-vcam";
    }
    if (const std::string home = environment("HOME"); !home.empty()) {
        return std::filesystem::path(home) / ".cache" / "ostrel-vcam";
    }
    return {};
}

// Keeps the key up to its first space (all of it when there is none), replacing characters other
// than letters, digits and '-' with '_'. Then comes the hash as 16 zero-padded hex digits, so key
// "ab.c d" becomes "ab_c-" plus the hash plus ".clip".
std::string clipCacheFileName(const std::string& key) {
    // The readable part helps whoever cleans the directory by hand; the hash keeps names unique.
    std::string readable;
    for (char c : key.substr(0, key.find(' '))) {
        readable += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a(reinterpret_cast<const uint8_t*>(key.data()), key.size())));
    return readable + "-" + hash + ".clip";
}

std::optional<Clip> loadCachedClip(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Sixteen bytes at least: the magic plus the eight-byte checksum.
    if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    // The trailer reader skips the body and reads the final eight bytes; a mismatch catches
    // truncated or altered files before any field is trusted.
    const std::size_t body = bytes.size() - 8;
    Reader trailer(bytes, bytes.size());
    trailer.take(body);
    if (trailer.le(8) != fnv1a(bytes.data(), body)) {
        return std::nullopt;
    }
    // Confined to the body, so payload reads can never run into the checksum.
    Reader reader(bytes, body);
    reader.take(sizeof kMagic);
    // A key length past the end makes take() fail and return an empty span; the failed() test
    // below rejects the file.
    const std::span<const uint8_t> storedKey = reader.take(reader.le(4));
    if (reader.failed() || storedKey.size() != key.size() ||
        std::memcmp(storedKey.data(), key.data(), key.size()) != 0) {
        return std::nullopt;
    }
    const uint64_t count = reader.le(4);
    // Checked before the sizes vector is allocated, so a corrupt count cannot demand a large
    // allocation; count is at most 2^32-1, so count*4 cannot overflow.
    if (!reader.has(count * 4)) {
        return std::nullopt;
    }
    std::vector<std::size_t> sizes(count);
    std::size_t total = 0;
    for (std::size_t& size : sizes) {
        size = reader.le(4);
        total += size;
    }
    Clip clip;
    clip.reserve(count, total);
    // A size running past the body makes take() fail and append an empty payload; the check below
    // discards the clip.
    for (std::size_t size : sizes) {
        clip.append(reader.take(size));
    }
    // The body must be used up exactly, so trailing bytes also count as corruption.
    if (reader.failed() || !reader.atEnd()) {
        return std::nullopt;
    }
    return clip;
}

bool storeCachedClip(const std::filesystem::path& file, const std::string& key, const Clip& clip) {
    std::vector<uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
    putLe(bytes, key.size(), 4);
    bytes.insert(bytes.end(), key.begin(), key.end());
    putLe(bytes, clip.size(), 4);
    for (std::size_t i = 0; i < clip.size(); ++i) {
        putLe(bytes, clip[i].size(), 4);
    }
    for (std::size_t i = 0; i < clip.size(); ++i) {
        bytes.insert(bytes.end(), clip[i].begin(), clip[i].end());
    }
    // The checksum covers everything written so far, which is exactly what loadCachedClip hashes
    // as the body.
    putLe(bytes, fnv1a(bytes.data(), bytes.size()), 8);

    std::error_code error;
    // Errors are ignored here; an unwritable directory shows up when the temporary file is
    // written.
    std::filesystem::create_directories(file.parent_path(), error);
    // Unique per process and call: readers only ever see a complete file under the final name.
    static std::atomic<unsigned> sequence{0};
    std::filesystem::path temporary = file;
    // For example "x.clip.tmp.4242.0"; pid and counter keep concurrent writers off each other's
    // temporary files.
    temporary += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence++);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing before the check makes flush failures count as write failures.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // Replaces any existing file of that name, so readers see either the old complete file or the
    // new one.
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace vcam
