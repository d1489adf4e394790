/*
 * scriptctl: a control program whose behaviour the scenario file spells out
 * in its arguments, for the misbehaviours pumpctl has no input for. On the
 * slot given as its first argument it prints "ready (pid N)", then does
 * each action in turn:
 *
 *   wait-di=W   reads the inputs every millisecond until those of W are on
 *   do=W        zel_WriteDO of outputs 1 and 2
 *   sleep=MS    sleeps without a call
 *   clear       zel_ClearDIOLatch
 *   detach      forks; the parent idles, the child moves to a session of
 *               its own, ignores SIGTERM, prints "detached (pid N)" and goes on
 *   fork        forks; the parent exits 0, the child goes on in its group
 *   repeat      goes back to the first action after the last detach (the
 *               first of all without one), forever
 *
 * and idles once done. Every call it makes reads or writes 16 inputs and
 * outputs 1 and 2 alone, so that the other outputs stay another program's.
 */
#include <zelsdk.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kInputs = 16, kOutputs = 2 };

static void Sleep(long ms)
{
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0)
        continue;
}

static void Idle(void)
{
    for (;;)
        pause();
}

static int WaitForInputs(PortHandle port, int slot, uint32_t inputs)
{
    for (;;) {
        uint32_t in = 0, out = 0;
        if (!zel_ReadDIO(port, slot, kInputs, kOutputs, &in, &out))
            return 0;
        if ((in & inputs) == inputs)
            return 1;
        Sleep(1);
    }
}

static void Detach(void)
{
    if (fork() != 0)
        Idle();
    setsid();
    signal(SIGTERM, SIG_IGN);
    printf("detached (pid %d)\n", (int)getpid());
    fflush(stdout);
}

static void Fork(void)
{
    if (fork() != 0)
        exit(0);
}

static uint32_t WordOf(const char* action, const char* name)
{
    return (uint32_t)strtoul(action + strlen(name), NULL, 0);
}

int main(int argc, char** argv)
{
    int slot = argc > 1 ? atoi(argv[1]) : 1;
    PortHandle port = uart_Open(L"");
    if (port == NULL) {
        fprintf(stderr, "scriptctl: cannot open the port\n");
        return 2;
    }
    printf("ready (pid %d)\n", (int)getpid());
    fflush(stdout);
    int first = 2;
    for (int at = first; at < argc; ++at) {
        const char* action = argv[at];
        int done = 1;
        if (strncmp(action, "wait-di=", 8) == 0)
            done = WaitForInputs(port, slot, WordOf(action, "wait-di="));
        else if (strncmp(action, "do=", 3) == 0)
            done = zel_WriteDO(port, slot, kOutputs, WordOf(action, "do="));
        else if (strncmp(action, "sleep=", 6) == 0)
            Sleep((long)WordOf(action, "sleep="));
        else if (strcmp(action, "clear") == 0)
            done = zel_ClearDIOLatch(port, slot);
        else if (strcmp(action, "detach") == 0) {
            Detach();
            first = at + 1;
        } else if (strcmp(action, "fork") == 0)
            Fork();
        else if (strcmp(action, "repeat") == 0)
            at = first - 1;
        else
            done = 0;
        if (!done) {
            fprintf(stderr, "scriptctl: %s failed on slot %d\n", action, slot);
            return 3;
        }
    }
    Idle();
}
