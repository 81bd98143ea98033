// H.264 streams for the video tests: made by the ffmpeg CLI in a private
// folder and cut into the buffers a sender delivers (one parameter-set buffer,
// then one access unit per buffer, Annex B with 4-byte start codes).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace h264test {

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0)
        out.append(chunk.data(), n);
    const int rc = ::pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A private folder, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/lumaro-h264-XXXXXX";
        path_ = ::mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Encodes `frames` pictures of ffmpeg's test source with libx264; extra
// arguments go before the output name. Returns the file, empty on failure.
inline std::filesystem::path MakeStream(const TempDir& dir, const std::string& name, const std::string& size,
                                        int frames, const std::string& extra)
{
    const auto out = dir.path() / (name + ".h264");
    int status = 0;
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
            std::to_string(frames) + " -c:v libx264 " + extra + " " + out.string() + " 2>&1",
        &status);
    return status == 0 ? out : std::filesystem::path();
}

// Writes an RBSP bit by bit and wraps it as a parameter-set buffer: start
// code, NAL header, and emulation prevention as an encoder applies it.
class SpsWriter {
public:
    void Bits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back((value >> i) & 1u);
    }
    void Ue(uint32_t v)
    {
        const uint64_t code = uint64_t{v} + 1;
        int len = 0;
        while ((code >> len) > 1)
            ++len;
        Bits(0, len);
        for (int i = len; i >= 0; --i)
            bits_.push_back(static_cast<uint8_t>((code >> i) & 1u));
    }
    void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }

    std::vector<uint8_t> Buffer(uint8_t nalHeader = 0x67) const
    {
        std::vector<uint8_t> rbsp;
        std::vector<uint8_t> bits = bits_;
        bits.push_back(1); // rbsp_stop_one_bit
        while (bits.size() % 8)
            bits.push_back(0);
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k)
                b = static_cast<uint8_t>((b << 1) | bits[i + static_cast<size_t>(k)]);
            rbsp.push_back(b);
        }
        std::vector<uint8_t> out = {0, 0, 0, 1, nalHeader};
        int zeros = 0;
        for (uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

inline std::string Md5(const void* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, size, digest, &n, EVP_md5(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        s += kHex[digest[i] >> 4];
        s += kHex[digest[i] & 15];
    }
    return s;
}

// Picture hashes of ffmpeg's own decode, as NV12.
inline std::vector<std::string> FfmpegNv12Hashes(const std::filesystem::path& file)
{
    const std::string out =
        Run("ffmpeg -nostdin -v error -i " + file.string() + " -pix_fmt nv12 -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    return hashes;
}

struct NalUnit {
    size_t begin = 0; // first byte after the start code
    size_t end = 0;
    uint8_t type = 0;
};

inline std::vector<NalUnit> SplitNalUnits(const std::vector<uint8_t>& s)
{
    std::vector<NalUnit> units;
    size_t i = 0;
    auto nextStart = [&](size_t from) {
        for (size_t k = from; k + 3 <= s.size(); ++k)
            if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1)
                return k;
        return s.size();
    };
    i = nextStart(0);
    while (i < s.size()) {
        const size_t begin = i + 3;
        size_t next = nextStart(begin);
        size_t end = next;
        while (end > begin && s[end - 1] == 0 && next != s.size())
            --end; // trailing zero of a 4-byte start code
        if (begin < s.size())
            units.push_back({begin, end, static_cast<uint8_t>(s[begin] & 0x1f)});
        i = next;
    }
    return units;
}

struct SenderBuffers {
    std::vector<uint8_t> parameterSets; // SPS then PPS
    std::vector<std::vector<uint8_t>> pictures;
};

inline void AppendUnit(std::vector<uint8_t>& to, const std::vector<uint8_t>& s, const NalUnit& u)
{
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    to.insert(to.end(), kStart, kStart + 4);
    to.insert(to.end(), s.begin() + static_cast<long>(u.begin), s.begin() + static_cast<long>(u.end));
}

// One access unit per picture: a slice with first_mb_in_slice 0 starts one,
// and SEI or delimiters before it belong to it.
inline SenderBuffers SplitForSender(const std::vector<uint8_t>& stream)
{
    SenderBuffers out;
    bool haveSps = false;
    bool havePps = false;
    std::vector<uint8_t> pending;
    std::vector<uint8_t>* current = nullptr;
    for (const NalUnit& u : SplitNalUnits(stream)) {
        if (u.type == 7 || u.type == 8) {
            bool& have = u.type == 7 ? haveSps : havePps;
            if (!have)
                AppendUnit(out.parameterSets, stream, u);
            have = true;
            continue;
        }
        const bool slice = u.type == 1 || u.type == 5;
        if (slice && u.end > u.begin + 1 && (stream[u.begin + 1] & 0x80)) {
            out.pictures.push_back(std::move(pending));
            pending.clear();
            current = &out.pictures.back();
        }
        if (slice && current)
            AppendUnit(*current, stream, u);
        else
            AppendUnit(pending, stream, u);
    }
    return out;
}

} // namespace h264test
