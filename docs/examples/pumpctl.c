// pumpctl: a start button (input 1) turns the pump (output 1) on, a stop
// button (input 2) turns it off, and a failed read ends it with status 3.
// It writes the pump's output again every 100 ms, which keeps the module's
// host watchdog fed. docs/examples/pump.toml tests it with zelsim run.
#include <stdio.h>
#include <time.h>
#include <zelsdk.h>

int main(void)
{
    PortHandle port = uart_Open(L"");
    if (port == NULL)
        return 2;
    printf("ready\n");
    fflush(stdout);
    uint32_t pump = 0;
    for (unsigned tick = 1;; ++tick) {
        uint32_t rose, unused;
        if (!zel_ReadDIOLatch(port, 1, 16, 16, 1, &rose, &unused)) {
            fprintf(stderr, "pumpctl: cannot read slot 1\n");
            return 3;
        }
        if (rose != 0) {
            zel_ClearDIOLatch(port, 1);
            if (rose & 0x2)
                pump = 0x0;
            else if (rose & 0x1)
                pump = 0x1;
            zel_WriteDO(port, 1, 1, pump);
        }
        if (tick % 100 == 0)
            zel_WriteDO(port, 1, 1, pump);
        nanosleep(&(struct timespec){0, 1000000}, NULL);
    }
}
