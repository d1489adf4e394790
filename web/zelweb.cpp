// zelweb: the panel and the rack in a browser, for controllers that have no
// screen, until SIGINT or SIGTERM; and zelweb passwd, which sets a user's
// password.

#include "PasswordHash.h"
#include "PasswordPrompt.h"
#include "UsersFile.h"
#include "WebConfig.h"
#include "WebServer.h"

#include "BackplanePath.h"
#include "BackplaneWatch.h"
#include "CheckedOutput.h"
#include "Die.h"
#include "FileLeftPolicy.h"
#include "ListenEndpoint.h"
#include "OpenAndClaim.h"
#include "QueuedLog.h"
#include "RunUntilStopped.h"
#include "StopSignals.h"
#include "VersionOption.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

// How soon a replaced backplane file is seen, and the client count shown.
constexpr std::chrono::milliseconds kFileLook(100);

void PrintHelp()
{
    std::printf("Usage: zelweb [--config FILE] [--listen ADDR:PORT]\n"
                "       zelweb --check [FILE]\n"
                "       zelweb passwd [--config FILE] [--read-only] USER\n"
                "       zelweb --version\n\n"
                "Serves the panel and the rack to a browser until SIGINT or SIGTERM. The\n"
                "configuration is TOML, $XDG_CONFIG_HOME/zelsdk/web.toml by default (else\n"
                "~/.config/zelsdk/web.toml; without it, loopback 127.0.0.1:8080, read-write,\n"
                "without login), and must be yours and not writable by others. --check only\n"
                "checks the file. passwd sets USER's password in users_file, asking twice.\n"
                "One zelweb runs per backplane. Exit status: 0 stopped by a signal, or done;\n"
                "1 the backplane or the address cannot be used, the backplane is shown\n"
                "already, or its file was replaced; 2 the configuration or a password is\n"
                "refused.\n");
}

// The command line of a serving or checking run. An empty path means the default file, and an
// empty listen keeps the configuration's address.
struct Options {
    std::optional<std::string> path;
    std::optional<std::string> listen;
    bool checkOnly = false;
};

Options ParseOptions(std::span<char*> args)
{
    Options options;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            tool::FinishOutput();
            std::exit(EXIT_SUCCESS);
        } else if (arg == "--version") {
            tool::PrintVersionAndExit("zelweb");
        } else if ((arg == "--config" || arg == "--listen") && at + 1 == args.size()) {
            // Tested before the two branches that step to the next argument, so that ++at there
            // stays within args. The value is taken as it stands: in "--config --check", "--check"
            // is the file's name.
            tool::DieBadInput("%s needs %s", args[at], arg == "--config" ? "a FILE" : "ADDR:PORT");
        } else if (arg == "--config") {
            options.path = args[++at];
        } else if (arg == "--listen") {
            options.listen = args[++at];
        } else if (arg == "--check") {
            options.checkOnly = true;
        } else if (options.checkOnly && !options.path && !arg.starts_with("-")) {
            // A bare FILE counts only after --check and only while no path is set: "--check
            // a.toml" is accepted, while "a.toml --check" is refused at its first word.
            options.path = std::string(arg);
        } else {
            tool::DieBadInput("unexpected argument '%s' (see zelweb --help)", args[at]);
        }
    }
    return options;
}

// A file named is read; without one, the default file when there is one,
// else every key at its default.
web::WebConfig LoadConfig(const std::optional<std::string>& named)
{
    std::string path = named.value_or(web::DefaultConfigPath());
    struct stat status {};
    // Only a default file that does not exist gives the defaults. One that cannot be looked at, or
    // a symbolic link leading nowhere, which lstat still finds, goes on to LoadWebConfig rather
    // than being passed over in silence.
    if (!named && ::lstat(path.c_str(), &status) != 0 && errno == ENOENT)
        return web::DefaultWebConfig();
    std::string error;
    std::optional<web::WebConfig> config = web::LoadWebConfig(path, error);
    if (!config)
        tool::DieBadInput("%s", error.c_str());
    return *config;
}

// Puts the --listen address in place of the configured one. The exposure check runs on the changed
// configuration, because settings that suit the file's address may not suit this one. It must come
// before the users are loaded and the server is built.
void ListenInstead(web::WebConfig& config, const std::string& text)
{
    std::string problem;
    std::optional<boost::asio::ip::tcp::endpoint> endpoint = web::ParseListenEndpoint(text, problem);
    if (!endpoint)
        tool::DieBadInput("--listen %s", problem.c_str());
    config.listen = *endpoint;
    if (std::optional<std::string> exposure = web::ExposureProblem(config))
        tool::DieBadInput("%s", exposure->c_str());
}

// No users_file gives an empty map, while a users_file without users ends the program. So an empty
// result tells the callers that no file was named.
web::WebUsers LoadUsers(const web::WebConfig& config)
{
    if (config.usersFile.empty())
        return {};
    std::string error;
    std::optional<web::WebUsers> users = web::LoadUsersFile(config.usersFile, error);
    if (!users)
        tool::DieBadInput("%s:%d: users_file %s", config.path.c_str(), config.usersFileLine, error.c_str());
    if (users->empty())
        tool::DieBadInput("%s:%d: users_file %s has no users (add one with zelweb passwd)", config.path.c_str(),
                          config.usersFileLine, config.usersFile.c_str());
    return *users;
}

// What the first line says of who may do what.
std::string AccessText(const web::WebConfig& config, const web::WebUsers& users)
{
    if (config.path.empty())
        return "no configuration: loopback only, read-write, without login";
    // The order of the cases matters: read-only is reported even when a login is configured,
    // because then no login gives the right to write.
    if (config.readOnly)
        return "read-only";
    if (!config.LoginNeeded())
        return "read-write without login, loopback only";
    // Only a configuration without users_file gets here with no users, since LoadUsers dies on an
    // empty file.
    if (users.empty())
        return "beyond loopback without users_file: nobody can log in, so nobody can write";
    return "read-write after login, " + std::to_string(users.size()) + " users";
}

// Reports on a configuration that has already passed: main loads it, applies --listen and loads
// the users first, and a fault in them exits before this. Neither the backplane nor the address is
// opened, so a port in use goes unnoticed here.
int CheckOnly(const web::WebConfig& config, const web::WebUsers& users)
{
    std::printf("%s: listen %s%s, %s, no errors\n", config.path.empty() ? "defaults" : config.path.c_str(),
                web::FormatEndpoint(config.listen).c_str(), config.Tls() ? " over TLS" : "",
                AccessText(config, users).c_str());
    tool::FinishOutput();
    return 0;
}

// A server of many connections needs more descriptors than the usual soft
// limit of 1024; max_clients bounds them.
void RaiseDescriptorLimit()
{
    // A process may raise its soft limit up to the hard one without privileges: 1024 under a hard
    // limit of 4096 becomes 4096. A failure is passed over, and the server then runs with the
    // limit it had.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Runs the server until a signal or the loss of its backplane file. The order of the locals is
// also the order of teardown reversed: the server goes first, while the log and the backplane it
// refers to still exist.
int Serve(const web::WebConfig& config, const web::WebUsers& users)
{
    backplane::Backplane backplane = service::OpenBackplaneOrDie(backplane::BackplanePath());
    service::BackplaneWatch watch(backplane);
    // Claimed before the server is built, so that a second zelweb on the same backplane ends
    // before it binds an address.
    backplane::ServiceClaim claim = service::ClaimOrDie(backplane, backplane::ServiceKind::Web);
    // Before the server's threads start, so that none takes a stop for itself.
    tool::StopSignals stop = tool::StopSignals::WatchOrDie();
    // Those threads never wait on whoever reads stderr.
    service::QueuedLog log("zelweb", STDERR_FILENO);
    RaiseDescriptorLimit();

    web::WebServer server(config, users, backplane, log);
    server.Start();
    // Only the constructed server knows its port: with port 0 configured, the claim and the line
    // below get the one the system chose.
    claim.SetAddress(server.Url());
    std::printf("serving backplane %s at %s (%s)\n", backplane.Path().c_str(), server.Url().c_str(),
                AccessText(config, users).c_str());
    // Into a pipe or a file stdout is fully buffered, and the line would otherwise stay unseen
    // while the server runs.
    std::fflush(stdout);

    // Blocks the main thread. left stays empty after a stop signal; otherwise it says what became
    // of the file, and the run ends as a failure below.
    std::optional<std::string> left =
        service::RunUntilStopped(stop, watch, kFileLook, [&] { claim.SetClientCount(server.Clients()); });
    // The server's threads end before the log is drained, so that their last lines are written
    // too. Both come before StopForLeftFile, which reports the lost file.
    server.Stop();
    log.Drain();
    if (left)
        service::StopForLeftFile(backplane.Path(), *left, "the writes made through it would reach no other program");
    return 0;
}

// zelweb passwd [--config FILE] [--read-only] USER
int SetPassword(std::span<char*> args)
{
    std::optional<std::string> path;
    std::optional<std::string> name;
    bool readOnly = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        // A --config without a value falls through to the last branch and is refused there, as is
        // a second name.
        if (arg == "--config" && at + 1 < args.size())
            path = args[++at];
        else if (arg == "--read-only")
            readOnly = true;
        else if (!arg.starts_with("-") && !name)
            name = std::string(arg);
        else
            tool::DieBadInput("unexpected argument '%s' (see zelweb --help)", args[at]);
    }
    if (!name)
        tool::DieBadInput("passwd needs a USER");
    if (!web::IsUserName(*name))
        tool::DieBadInput("user name '%s' must be 1 to 64 letters, digits, '.', '_' or '-'", name->c_str());
    std::string configPath = path.value_or(web::DefaultConfigPath());
    std::string error;
    // Unlike LoadConfig, this does not fall back to the defaults when the file is missing: a
    // password needs a configuration that names a users_file.
    std::optional<web::WebConfig> config = web::LoadWebConfig(configPath, error);
    if (!config)
        tool::DieBadInput("%s", error.c_str());
    if (config->usersFile.empty())
        tool::DieBadInput("%s names no users_file to keep the password in", configPath.c_str());

    web::WebUsers users;
    struct stat status {};
    // Only a file that does not exist starts an empty list. With any other outcome the file must
    // load, since saving after a failed read would replace the users already in it.
    if (::lstat(config->usersFile.c_str(), &status) == 0 || errno != ENOENT) {
        std::optional<web::WebUsers> known = web::LoadUsersFile(config->usersFile, error);
        if (!known)
            tool::DieBadInput("%s", error.c_str());
        users = *known;
    }
    std::string problem;
    // Asked only once the name, the configuration and the users file have passed, so that nobody
    // types a password twice for nothing.
    std::optional<std::string> password = web::AskNewPassword(*name, problem);
    if (!password)
        tool::DieBadInput("%s", problem.c_str());
    std::string hash = web::HashPassword(*password);
    // An empty hash means that hashing failed; it must not reach the file.
    if (hash.empty())
        tool::DieFailure("the password cannot be hashed (no memory or no random bytes)");
    // Replaces the whole entry of a known user, rights included: running passwd without
    // --read-only for a user who could only look also lets them write.
    users[*name] = web::WebUser{!readOnly, hash};
    if (!web::SaveUsersFile(config->usersFile, users, error))
        tool::DieFailure("%s", error.c_str());
    std::printf("user %s set in %s (%s)\n", name->c_str(), config->usersFile.c_str(),
                readOnly ? "may only look" : "may write");
    tool::FinishOutput();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetProgramName("zelweb");
    tool::PrepareStandardStreams();
    // With argc 0 the span is empty, rather than of a huge size converted from -1.
    std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    // passwd counts only as the first word and has its own options; after another option,
    // ParseOptions refuses it.
    if (!args.empty() && std::string_view(args[0]) == "passwd")
        return SetPassword(args.subspan(1));

    Options options = ParseOptions(args);
    web::WebConfig config = LoadConfig(options.path);
    // Applied before --check is acted on, so that a check covers the address given here too.
    if (options.listen)
        ListenInstead(config, *options.listen);
    web::WebUsers users = LoadUsers(config);
    if (options.checkOnly)
        return CheckOnly(config, users);
    return Serve(config, users);
}
