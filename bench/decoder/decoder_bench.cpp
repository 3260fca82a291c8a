// Decoder throughput over the corpus: frames and records per second for the
// record split plus every record's decoding, and header texts per second.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/decoder/corpus.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"

namespace {

// Loads on the first call, which comes from the registration below during static initialization.
// The vector is never changed afterwards, so references to its frames stay valid.
const std::vector<CorpusFrame>& corpus() {
    static const std::vector<CorpusFrame> frames = decoderCorpus();
    return frames;
}

// splitRecords + decodeRecord of every record, the whole corpus per iteration.
void BM_SplitAndDecodeCorpus(benchmark::State& state) {
    static RecordSpanList list;
    RecordRow row{};
    std::int64_t frames = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        for (const CorpusFrame& frame : corpus()) {
            const int length = static_cast<int>(frame.bytes.size());
            // Must run before decodeRecord, which takes its record by index from the list filled
            // here.
            splitRecords(frame.bytes.data(), length, list);
            for (int i = 0; i < list.count; ++i) {
                decodeRecord(i, list, frame.bytes.data(), length, row);
                // Keeps the compiler from dropping a decode whose row is never read.
                benchmark::DoNotOptimize(row);
            }
            records += list.count;
            ++frames;
        }
    }
    // kIsRate divides the total by the measured time, so frames adds up over all iterations: 40
    // frames in 1000 iterations taking 2 s give 20000 per second.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// Needs no record split first: the texts come straight from the frame bytes.
void BM_FormatHeaderTextsCorpus(benchmark::State& state) {
    HeaderTexts header{};
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (const CorpusFrame& frame : corpus()) {
            formatHeaderTexts(frame.bytes.data(), static_cast<int>(frame.bytes.size()), header);
            benchmark::DoNotOptimize(header);
            ++frames;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// One frame of the corpus at a time, header texts included, as the readout
// decodes a telegram.
void BM_DecodeFrame(benchmark::State& state, std::size_t index) {
    // The index is a position in the name-sorted corpus, fixed at registration.
    const CorpusFrame& frame = corpus()[index];
    int records = 0;
    for (auto _ : state) {
        records = decodeFrame(frame);
        // decodeFrame leaves its rows in static storage unseen here; the clobber makes the
        // compiler treat those writes as observed.
        benchmark::ClobberMemory();
    }
    state.counters["records"] = records;
    state.counters["bytes"] = static_cast<double>(frame.bytes.size());
    // One iteration decodes one frame, so the iteration count is the frame count.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Initializing this constant runs the lambda before main. Registration happens at run time because
// the frame names are known only once the corpus is read.
const bool registered = [] {
    benchmark::RegisterBenchmark("SplitAndDecode/corpus", BM_SplitAndDecodeCorpus);
    benchmark::RegisterBenchmark("FormatHeaderTexts/corpus", BM_FormatHeaderTextsCorpus);
    for (std::size_t i = 0; i < corpus().size(); ++i) {
        std::string name = "DecodeFrame/" + corpus()[i].name;
        // A frame named "heat meter" is listed as DecodeFrame/heat_meter.
        for (char& c : name)
            if (c == ' ') c = '_';
        benchmark::RegisterBenchmark(name.c_str(), BM_DecodeFrame, i);
    }
    return true;
}();

}  // namespace
