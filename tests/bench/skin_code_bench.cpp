// Encode and decode of skin codes, the two synchronous commands on the event-loop thread.
#include <benchmark/benchmark.h>

#include "os/sim/sim_os.h"
#include "skin_code/skin_code.h"

namespace {

using namespace zoravin;

std::string raw_args(std::size_t species_length) {
    return R"({"payload":{"species":")" + std::string(species_length, 'S') +
           R"(","female":true,"pattern":7,"variation":3,"palette":{"body":"#83745d","markings":"#352f2a",)"
           R"("flank":"#55483c","underbelly":"#cbbd9d","detail":"#2b2621","display":"#633a37",)"
           R"("teeth":"#cfc3ab","mouth":"#7c5252","claws":"#443f38","eyes":"#b8741a"}}})";
}

// The whole command: argument text, checks, nonce, keys, cipher, tag and text form.
void BM_EncodeSkinCode(benchmark::State& state) {
    os::SimOs os;
    const std::string args = raw_args(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto code = skin_code::encode_skin_code(os, args);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_EncodeSkinCode)->Arg(13)->Arg(48);

void BM_DecodeSkinCode(benchmark::State& state) {
    os::SimOs os;
    auto code = skin_code::encode_skin_code(os, raw_args(static_cast<std::size_t>(state.range(0))));
    if (!code) {
        state.SkipWithError(code.error().c_str());
        return;
    }
    const std::string text = "ดูสกินนี้ " + *code + " ";
    for (auto _ : state) {
        auto skin = skin_code::decode_skin_code(text);
        benchmark::DoNotOptimize(skin);
    }
}
BENCHMARK(BM_DecodeSkinCode)->Arg(13)->Arg(48);

// A code that fails its tag: what a pasted, altered code costs.
void BM_DecodeTamperedSkinCode(benchmark::State& state) {
    os::SimOs os;
    auto code = skin_code::encode_skin_code(os, raw_args(13));
    if (!code) {
        state.SkipWithError(code.error().c_str());
        return;
    }
    std::string text = *code;
    text[10] = text[10] == 'A' ? 'B' : 'A';
    for (auto _ : state) {
        auto skin = skin_code::decode_skin_code(text);
        benchmark::DoNotOptimize(skin);
    }
}
BENCHMARK(BM_DecodeTamperedSkinCode);

}  // namespace
