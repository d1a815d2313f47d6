#pragma once
// For the tests that kill a process in the middle of its work: the work runs in a forked child,
// which says on a pipe when it has reached the moment to be killed and then waits; the parent waits
// for that word (or for the child's end), looks at what the child left while it waits, and kills
// it with SIGKILL, as a power cut or the task manager would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qn::test {

// In the child: tells the parent that the moment has come, and waits to be killed.
[[noreturn]] inline void tellParentAndWait(int fd) {
    const char byte = 'x';
    if (write(fd, &byte, 1) != 1) _exit(3);
    for (;;) pause();
}

struct KilledChild {
    bool told = false;  // the child reached its moment
    int status = 0;     // as waitpid gave it
    bool killedBySigkill() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
};

// Forks a child that runs `work` with the writing end of the pipe, where it calls tellParentAndWait
// (a child whose work returns ends with status 4). The parent waits for the word, runs `whenTold`
// if it came while the child still waits, then kills the child and reaps it.
inline KilledChild killWhenTold(const std::function<void(int fd)>& work, const std::function<void()>& whenTold = {}) {
    KilledChild result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        work(pipeFds[1]);
        _exit(4);
    }
    close(pipeFds[1]);
    char byte = 0;
    result.told = child > 0 && read(pipeFds[0], &byte, 1) == 1;
    close(pipeFds[0]);
    if (child < 0) return result;
    if (result.told && whenTold) whenTold();
    kill(child, SIGKILL);
    waitpid(child, &result.status, 0);
    return result;
}

}  // namespace qn::test
