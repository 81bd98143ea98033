// Replays a fuzz target's corpus (files or folders given as arguments) through
// LLVMFuzzerTestOneInput, so non-fuzz builds check every committed input.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs the one linked target on an empty input first, then on each argument in turn, walking
// folders recursively for regular files. A target signals failure by ending the process, so
// reaching the final count means no input did that. An argument that is neither file nor folder
// stops the run with status 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void runFile(const std::filesystem::path& p, int& count)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
}

int main(int argc, char** argv)
{
    int count = 0;
    // Targets must check the size before touching the bytes, since the pointer here is null; this
    // call is not counted.
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    runFile(e.path(), count);
        } else if (std::filesystem::is_regular_file(p)) {
            runFile(p, count);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("%d passed, 0 failed\n", count);
    return 0;
}
