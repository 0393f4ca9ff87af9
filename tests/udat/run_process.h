/*
 * Spawns a program found by PATH lookup, with its stdout and stderr redirected into two pipes. It
 * reads both pipes in one poll loop until each reports end of file, then reaps the child and keeps
 * its exit code. Reading both streams together keeps a child that fills one pipe from stalling
 * while the other is being read. If a pipe cannot be created or the spawn fails, the result has
 * status -1 and empty output, and the pipe ends already opened are closed first.
 */
#pragma once
// Runs a program as a child process with an argument vector and collects its
// exit status and output.

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace qirano::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// `env` entries (NAME=value) are added to this process's environment.
inline ProcessResult RunProcess(const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}) {
    ProcessResult r;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0) return r;
    if (::pipe(errPipe) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    std::vector<std::string> envStrings = env;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);  // added ones win
    // argv and envp hold pointers into argCopy and envStrings, so those vectors must stay
    // unchanged until posix_spawnp returns. argCopy exists because the const args would only give
    // const char pointers.
    std::vector<char*> envp, argv;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = args;
    for (std::string& a : argCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends were closed above, so each read end reaches end of file once the
    // child side closes; otherwise open would never drop to 0.
    if (rc == 0) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&r.out, &r.err};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // A negative fd makes poll skip this entry from then on.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal gives -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return r;
}

}  // namespace qirano::testing
