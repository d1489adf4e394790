/*
 * callwriter: a program on the real libzelsdk that makes the calls it is
 * told to, one a line on stdin, each with a round number of the test's:
 *
 *   write ROUND SLOT TOTAL WORD   zel_WriteDO(SLOT, TOTAL, WORD), WORD in hex
 *   clear ROUND SLOT              zel_ClearDIOLatch(SLOT)
 *
 * It prints "ready" once its port is open, and "done ROUND 1" (or 0 for a
 * call that failed) once each call has returned, so that the test knows
 * when a call is over without looking at the rack. It ends with stdin.
 */
#include <zelsdk.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    PortHandle port = uart_Open(L"");
    if (port == NULL) {
        fprintf(stderr, "callwriter: cannot open the port\n");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    char line[128];
    while (fgets(line, sizeof line, stdin) != NULL) {
        unsigned round = 0, word = 0;
        int slot = 0, total = 0, done = 0;
        if (sscanf(line, "write %u %d %d %x", &round, &slot, &total, &word) == 4)
            done = zel_WriteDO(port, slot, total, word);
        else if (sscanf(line, "clear %u %d", &round, &slot) == 2)
            done = zel_ClearDIOLatch(port, slot);
        else
            fprintf(stderr, "callwriter: cannot read \"%s\"\n", line);
        printf("done %u %d\n", round, done);
        fflush(stdout);
    }
    uart_Close(port);
    return 0;
}
