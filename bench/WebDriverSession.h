/*
 * Starts a chromedriver process, creates one browser session in it and sends that session commands
 * one at a time, each call blocking until its answer is in. Open, Run and RunAsync go through
 * Command, which adds the session id and ends the program through Fail when the driver reports an
 * error. Command, the status poll and both ends of the session share Call, which makes the HTTP
 * exchange. A connection that fails throws out of Call instead.
 */
#pragma once

// Debian's chromium, headless, driven through chromium-driver's WebDriver
// protocol (JSON over HTTP, here through Boost.Beast), for the benchmarks
// that time what a page does in a real browser: open a page, run a script
// in it and take what it gives back.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

class WebDriverSession {
public:
    explicit WebDriverSession(int port) : port_(port)
    {
        std::string portArg = "--port=" + std::to_string(port);
        char* argv[] = {const_cast<char*>("/usr/bin/chromedriver"), portArg.data(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Descriptors 1 and 2 are the driver's stdout and stderr, silenced so that its log does
        // not mix with the benchmark's output.
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", 01, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", 01, 0);
        if (posix_spawn(&driver_, argv[0], &quiet, nullptr, argv, environ) != 0)
            Fail("cannot start /usr/bin/chromedriver (Debian package chromium-driver)");
        posix_spawn_file_actions_destroy(&quiet);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The driver is spawned before it listens, so the first polls may be refused; Ready turns
        // that into false and the loop tries again.
        while (!Ready()) {
            if (std::chrono::steady_clock::now() > deadline)
                Fail("chromedriver never became ready");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        nlohmann::json options{
            {"binary", "/usr/bin/chromium"},
            {"args", {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"}}};
        nlohmann::json session = Call(boost::beast::http::verb::post, "/session",
                                      {{"capabilities", {{"alwaysMatch", {{"goog:chromeOptions", options}}}}}});
        session_ = session["value"].value("sessionId", "");
        if (session_.empty())
            Fail("no browser session: " + session.dump());
    }

    ~WebDriverSession()
    {
        // The session goes first, while the driver is still alive to close the browser; waitpid
        // then reaps the driver so that no zombie stays.
        Call(boost::beast::http::verb::delete_, "/session/" + session_, nullptr);
        ::kill(driver_, SIGTERM);
        ::waitpid(driver_, nullptr, 0);
    }

    // A copy would end the same session and signal the same process a second time.
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    void Open(const std::string& url) { Command("/url", {{"url", url}}); }
    // The script's return value; an async script ends by calling its last
    // argument.
    nlohmann::json Run(const std::string& script) { return Command("/execute/sync", Script(script)); }
    nlohmann::json RunAsync(const std::string& script) { return Command("/execute/async", Script(script)); }

private:
    static nlohmann::json Script(const std::string& script)
    {
        // The explicit array() matters: empty braces would become JSON null, and WebDriver
        // requires args to be an array.
        return {{"script", script}, {"args", nlohmann::json::array()}};
    }

    // Ends the run, the browser first: exit runs no destructor of ours.
    [[noreturn]] void Fail(const std::string& why)
    {
        std::fprintf(stderr, "web_bench: %s\n", why.c_str());
        if (!session_.empty()) {
            // An exception here is swallowed so that the driver is still stopped and exit still
            // reached.
            try {
                Call(boost::beast::http::verb::delete_, "/session/" + session_, nullptr);
            } catch (const std::exception&) {
            }
        }
        // driver_ starts at -1, and kill with -1 would signal every process this user may signal.
        if (driver_ > 0) {
            ::kill(driver_, SIGTERM);
            ::waitpid(driver_, nullptr, 0);
        }
        std::exit(1);
    }

    bool Ready()
    {
        try {
            // An answer that is not JSON comes back from Call as a discarded value, on which
            // operator[] throws, so it too counts as not ready.
            return Call(boost::beast::http::verb::get, "/status", nullptr)["value"].value("ready", false);
        } catch (const std::exception&) {
            return false;
        }
    }

    nlohmann::json Command(const std::string& path, const nlohmann::json& body)
    {
        nlohmann::json answer = Call(boost::beast::http::verb::post, "/session/" + session_ + path, body);
        // The HTTP status is not looked at: an error is known by its shape, an object with an
        // "error" key. A script's own result must therefore not have that key. An answer of
        // {"value": 42} returns 42.
        if (answer["value"].is_object() && answer["value"].contains("error"))
            Fail(path + ": " + answer["value"].dump());
        return answer["value"];
    }

    nlohmann::json Call(boost::beast::http::verb verb, const std::string& target, const nlohmann::json& body)
    {
        namespace http = boost::beast::http;
        boost::asio::ip::tcp::socket socket(context_);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        // Null means no body, as for GET and DELETE.
        if (!body.is_null())
            request.body() = body.dump();
        // Sets Content-Length from the body, so it has to follow the body's assignment.
        request.prepare_payload();
        http::write(socket, request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        return nlohmann::json::parse(response.body(), nullptr, false);
    }

    int port_;
    pid_t driver_ = -1;
    std::string session_;
    // Only synchronous calls use it, so run() is not needed.
    boost::asio::io_context context_;
};
