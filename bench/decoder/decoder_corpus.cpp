// Decodes the corpus a given number of times (header texts, record split,
// every record), for counting instructions with callgrind: the difference
// between two runs with different repetitions, divided by the extra frames,
// is the cost of one frame without the start-up.
//
//     decoder_corpus [REPETITIONS]     (default 100)
//     decoder_corpus --list            the frames with their sizes

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/decoder/corpus.h"

int main(int argc, char** argv) {
    const std::vector<CorpusFrame> corpus = decoderCorpus();
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        for (const CorpusFrame& frame : corpus) {
            std::printf("%-28s %4zu bytes %3d records\n", frame.name.c_str(), frame.bytes.size(), decodeFrame(frame));
        }
        return 0;
    }
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 100;
    long records = 0;
    for (int r = 0; r < repetitions; ++r)
        for (const CorpusFrame& frame : corpus) records += decodeFrame(frame);
    std::printf("%d frames %ld records\n", repetitions * static_cast<int>(corpus.size()), records);
    return 0;
}
