/*
 * pumpctl: the control program the scenario tests run, on libzelsdk alone.
 *
 * On the slot given as its first argument, of 16 inputs and 16 outputs
 * unless a second argument gives another count for both: a rising edge
 * of input 1 (the start button) turns output 1 (the pump) on, an edge of
 * input 2 (the stop button) turns it off, and output 2 set by another
 * program (an interlock) turns it off too. It writes output 1 alone, so that
 * the other outputs stay another program's, and clears the latches after a
 * button only. Two faults on purpose: a rising edge of input 3 blinks the
 * pump on and off at once, and one of input 4 does so 50 ms later, glitches
 * that no look at the level sees. It prints "ready (pid N)", then each change
 * of the pump, and exits 3 when a read fails.
 */
#include <zelsdk.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum {
    kStart = 0x1,
    kStop = 0x2,
    kGlitchNow = 0x4,
    kGlitchLater = 0x8,
    kPump = 0x1,
    kInterlock = 0x2,
    kLaterMs = 50,
};

static void Tell(const char* text)
{
    printf("%s\n", text);
    fflush(stdout);
}

static long long NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void Glitch(PortHandle port, int slot)
{
    zel_WriteDO(port, slot, 1, kPump);
    zel_WriteDO(port, slot, 1, 0);
}

int main(int argc, char** argv)
{
    int slot = argc > 1 ? atoi(argv[1]) : 1;
    int channels = argc > 2 ? atoi(argv[2]) : 16;
    PortHandle port = uart_Open(L"");
    if (port == NULL) {
        fprintf(stderr, "pumpctl: cannot open the port\n");
        return 2;
    }
    printf("ready (pid %d)\n", (int)getpid());
    fflush(stdout);
    uint32_t pump = 0, seen = 0;
    long long glitchAt = -1;
    const struct timespec tick = {0, 1000000};
    for (;;) {
        uint32_t in = 0, out = 0, rose = 0, unused = 0;
        if (!zel_ReadDIO(port, slot, channels, channels, &in, &out) ||
            !zel_ReadDIOLatch(port, slot, channels, channels, 1, &rose, &unused)) {
            fprintf(stderr, "pumpctl: read failed on slot %d\n", slot);
            return 3;
        }
        uint32_t fresh = rose & ~seen;
        seen = rose;
        if ((fresh & (kStart | kStop)) != 0 && zel_ClearDIOLatch(port, slot))
            seen = 0;
        uint32_t next = pump;
        if ((fresh & kStop) != 0 || (out & kInterlock) != 0)
            next = 0;
        else if ((fresh & kStart) != 0)
            next = kPump;
        if ((fresh & kGlitchNow) != 0)
            Glitch(port, slot);
        if ((fresh & kGlitchLater) != 0)
            glitchAt = NowMs() + kLaterMs;
        if (glitchAt >= 0 && NowMs() >= glitchAt) {
            Glitch(port, slot);
            glitchAt = -1;
        }
        if (next != pump && zel_WriteDO(port, slot, 1, next)) {
            pump = next;
            Tell(pump != 0 ? "pump on" : "pump off");
        }
        nanosleep(&tick, NULL);
    }
}
