// What starting a program as a job costs: a bare posix_spawn and wait for comparison, a ChildProcess (the
// keeper's fork included) and a whole run through the command-line runner.
#include "agents-cli/ProcessRunner.h"
#include "platform/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace bw {

static void BM_BareSpawnAndWait(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BareSpawnAndWait)->Unit(benchmark::kMillisecond);

static void BM_ChildProcessJob(benchmark::State& state) {
    SpawnRequest request;
    request.executable = "/bin/true";
    for (auto _ : state) {
        ChildProcess child = ChildProcess::start(request);
        benchmark::DoNotOptimize(child.waitForExit(std::chrono::seconds(60)));
        child.end();
    }
}
BENCHMARK(BM_ChildProcessJob)->Unit(benchmark::kMillisecond);

static void BM_ProcessRunnerRun(benchmark::State& state) {
    for (auto _ : state) {
        auto result = ProcessRunner::run("/bin/true", {}, std::nullopt, std::nullopt, 60);
        benchmark::DoNotOptimize(result.status);
    }
}
BENCHMARK(BM_ProcessRunnerRun)->Unit(benchmark::kMillisecond);

} // namespace bw
