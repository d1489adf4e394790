// How fast zelweb shows the rack in a real browser (Debian's chromium,
// headless, through chromium-driver), and what its pages cost it, beside
// bare transports of the same library (Boost.Beast) to the same browser in
// the same run:
//
//   - a change of the rack to the page's DOM showing it, timed by a mark
//     the page sets once its rack view shows it, beside a bare WebSocket
//     message of the same size from BareWebServer to a blank page, timed by
//     a mark as it arrives: the median within 2 times, the 99th percentile
//     within 3;
//   - a click of Read DIO and Latch Value to its fields filled, beside a
//     bare request and response from that page: within 2 times;
//   - the processor time of zelweb with 100 idle pages (push channels that
//     read, PushClients.h): under 1% of one core; and with 1 and with 100
//     pages taking 50 changes a second each: 100 within 3 times of 1.
//
// Both clocks of a delay are the machine's wall clock: the benchmark's when
// it makes the change or sends, the browser's (timeOrigin) at the mark.

#include "BareWebServer.h"
#include "LoopbackPort.h"
#include "Median.h"
#include "PushClients.h"
#include "RatioReporter.h"
#include "TemporaryBackplane.h"
#include "WebDriverSession.h"

#include "Backplane.h"
#include "BackplanePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr int kRounds = 100;
// Changes apart by more than zelweb's shortest gap between messages, so
// that each is timed on its own.
constexpr auto kSpacing = 120ms;
constexpr int kPages = 100;
constexpr int kChangesPerSecond = 50;
// Long enough for the processor time's ticks (10 ms) to count.
constexpr int kChangeSeconds = 10;

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double Percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size()))) - 1];
}

void Report(benchmark::State& state, const std::vector<double>& delays)
{
    state.counters["median_ms"] = Median(delays);
    state.counters["p99_ms"] = Percentile99(delays);
}

// zelweb on a backplane of its own, a browser, and the bare server.
class WebRig {
public:
    WebRig() : port_(FreeLoopbackPort()), browser_(FreeLoopbackPort())
    {
        std::string error;
        backplane::FileError fileError;
        backplane_ = backplane::Backplane::Open(backplane::BackplanePath(), fileError);
        std::string folder = backplane::BackplanePath().substr(0, backplane::BackplanePath().rfind('/'));
        std::string config = folder + "/web.toml";
        std::ofstream(config) << "max_clients = 256\n";
        ::chmod(config.c_str(), 0600);
        std::string listen = "127.0.0.1:" + std::to_string(port_);
        char* argv[] = {const_cast<char*>(ZELWEB_PATH),
                        const_cast<char*>("--config"),
                        config.data(),
                        const_cast<char*>("--listen"),
                        listen.data(),
                        nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", 01, 0);
        posix_spawn(&zelweb_, argv[0], &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        WaitUntilListening();
    }

    ~WebRig() { StopZelweb(); }

    // Also from a benchmark that gives up, so that no zelweb outlives it.
    void StopZelweb()
    {
        if (zelweb_ > 0) {
            ::kill(zelweb_, SIGTERM);
            ::waitpid(zelweb_, nullptr, 0);
        }
        zelweb_ = -1;
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int Port() const { return port_; }
    WebDriverSession& Browser() { return browser_; }
    BareWebServer& Bare() { return bare_; }
    void SetInputs(std::uint32_t word) { backplane_->Simulator().SetInputs(1, word); }

    // zelweb's processor time so far, in seconds.
    double ProcessorSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(zelweb_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int index = 3; fields >> field; ++index)
            if (index == 14 || index == 15)
                ticks += std::stod(field);
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // The page at the zelweb URL, live, with no mark left from before.
    void OpenPage()
    {
        browser_.Open(Url());
        browser_.RunAsync("const done = arguments[0]; const look = () => "
                          "document.querySelector('[data-connection]').dataset.connection === 'live' && "
                          "document.querySelector('.ch[data-slot=\"1\"]') ? done() : setTimeout(look, 10); look();");
        browser_.Run("performance.clearMarks();");
    }

    // The wall-clock times of the page's marks whose names start so.
    std::vector<double> Marks(const std::string& prefix)
    {
        nlohmann::json times = browser_.Run("return performance.getEntriesByType('mark').filter((m) => "
                                            "m.name.startsWith('" +
                                            prefix + "')).map((m) => performance.timeOrigin + m.startTime);");
        return times.get<std::vector<double>>();
    }

private:
    void WaitUntilListening() const
    {
        for (int attempt = 0; attempt < 500; ++attempt) {
            boost::asio::io_context context;
            boost::asio::ip::tcp::socket socket(context);
            boost::system::error_code error;
            socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)}, error);
            if (!error)
                return;
            std::this_thread::sleep_for(10ms);
        }
        std::fprintf(stderr, "web_bench: zelweb never listened\n");
        std::exit(1);
    }

    int port_;
    pid_t zelweb_ = -1;
    std::optional<backplane::Backplane> backplane_;
    WebDriverSession browser_;
    BareWebServer bare_;
};

WebRig* rig = nullptr;

// For each time sent, the first mark at or after it.
std::vector<double> Delays(const std::vector<double>& sent, const std::vector<double>& marks)
{
    std::vector<double> delays;
    for (double time : sent) {
        auto mark = std::lower_bound(marks.begin(), marks.end(), time);
        if (mark != marks.end())
            delays.push_back(*mark - time);
    }
    return delays;
}

void BM_BareWebSocketMessage(benchmark::State& state)
{
    WebDriverSession& browser = rig->Browser();
    browser.Open(rig->Bare().Url());
    browser.RunAsync("const done = arguments[0]; window.channel = new WebSocket(`ws://${location.host}/`);"
                     "channel.onmessage = () => performance.mark('bare'); channel.onopen = () => done();");
    std::string message(2000, 'x');
    for (auto _ : state) {
        std::vector<double> sent;
        for (int round = 0; round < kRounds; ++round) {
            sent.push_back(WallMs());
            rig->Bare().Send(message);
            std::this_thread::sleep_for(kSpacing);
        }
        Report(state, Delays(sent, rig->Marks("bare")));
    }
}
BENCHMARK(BM_BareWebSocketMessage)->Iterations(1)->UseRealTime();

void BM_RackChangeToDom(benchmark::State& state)
{
    rig->OpenPage();
    for (auto _ : state) {
        std::vector<double> sent;
        for (int round = 0; round < kRounds; ++round) {
            sent.push_back(WallMs());
            rig->SetInputs(static_cast<std::uint32_t>(round % 2 == 0 ? 0x1 : 0x0));
            std::this_thread::sleep_for(kSpacing);
        }
        Report(state, Delays(sent, rig->Marks("rack ")));
    }
}
BENCHMARK(BM_RackChangeToDom)->Iterations(1)->UseRealTime();

// The milliseconds each round of the async script gives, past a few
// rounds that warm the connection.
std::vector<double> TimeRounds(const std::string& script)
{
    std::vector<double> times;
    for (int round = 0; round < kRounds + 5; ++round) {
        double time = rig->Browser().RunAsync(script).get<double>();
        if (round >= 5)
            times.push_back(time);
    }
    return times;
}

void BM_BareRequestResponse(benchmark::State& state)
{
    rig->Browser().Open(rig->Bare().Url());
    for (auto _ : state)
        Report(state, TimeRounds("const done = arguments[0]; const start = performance.now();"
                                 "fetch('/').then((r) => r.text()).then(() => done(performance.now() - start));"));
}
BENCHMARK(BM_BareRequestResponse)->Iterations(1)->UseRealTime();

void BM_PanelReadClick(benchmark::State& state)
{
    rig->OpenPage();
    rig->Browser().Run("for (const [id, text] of [['1018', '1'], ['1000', '16'], ['1001', '16']]) "
                       "document.querySelector(`[data-control=\"${id}\"]`).value = text;");
    for (auto _ : state)
        Report(state, TimeRounds("const done = arguments[0]; const start = performance.now();"
                                 "const seen = new PerformanceObserver((list) => { if (list.getEntries().some((m) => "
                                 "m.name === 'panel filled')) { seen.disconnect(); done(performance.now() - start); } "
                                 "});"
                                 "seen.observe({entryTypes: ['mark']});"
                                 "document.querySelector('[data-control=\"1015\"]').click();"));
}
BENCHMARK(BM_PanelReadClick)->Iterations(1)->UseRealTime();

void BM_IdlePages(benchmark::State& state)
{
    rig->Browser().Open(rig->Bare().Url());
    for (auto _ : state) {
        PushClients pages(rig->Port(), kPages);
        std::this_thread::sleep_for(1s);
        double before = rig->ProcessorSeconds();
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["core_share"] = (rig->ProcessorSeconds() - before) / wall;
    }
}
BENCHMARK(BM_IdlePages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// zelweb's processor time while the pages take 50 changes a second for 10 s.
void ChangesToPages(benchmark::State& state, int pages)
{
    rig->Browser().Open(rig->Bare().Url());
    for (auto _ : state) {
        PushClients clients(rig->Port(), pages);
        std::this_thread::sleep_for(500ms);
        double before = rig->ProcessorSeconds();
        auto next = std::chrono::steady_clock::now();
        for (int change = 0; change < kChangeSeconds * kChangesPerSecond; ++change) {
            rig->SetInputs(static_cast<std::uint32_t>(change));
            next += std::chrono::milliseconds(1000 / kChangesPerSecond);
            std::this_thread::sleep_until(next);
        }
        state.counters["cpu_s"] = rig->ProcessorSeconds() - before;
        state.counters["messages_per_page"] = static_cast<double>(clients.Messages()) / pages;
    }
}

void BM_ChangesToOnePage(benchmark::State& state)
{
    ChangesToPages(state, 1);
}
BENCHMARK(BM_ChangesToOnePage)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ChangesToHundredPages(benchmark::State& state)
{
    ChangesToPages(state, kPages);
}
BENCHMARK(BM_ChangesToHundredPages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    WebRig web;
    rig = &web;
    std::atexit([] { rig->StopZelweb(); });
    const std::string each = "/iterations:1/real_time";
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"BM_RackChangeToDom" + each, "BM_BareWebSocketMessage" + each, "median_ms", 2.0},
                                    {"BM_RackChangeToDom" + each, "BM_BareWebSocketMessage" + each, "p99_ms", 3.0},
                                    {"BM_PanelReadClick" + each, "BM_BareRequestResponse" + each, "median_ms", 2.0},
                                    {"BM_IdlePages" + each, "", "core_share", 0.01},
                                    {"BM_ChangesToHundredPages" + each, "BM_ChangesToOnePage" + each, "cpu_s", 3.0}});
}
