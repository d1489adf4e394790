/*
 * zelsdk.h - the controller's digital I/O library: six C calls.
 *
 * A port handle from uart_Open is passed to every other call and given back
 * with uart_Close. Every call that returns int returns nonzero on success and
 * 0 on failure; a failed call leaves its out-words untouched.
 *
 * Channel words carry channel n in bit n-1. Latch type 1 selects the high
 * (rising-edge) latches, 0 the low (falling-edge) ones.
 */
#ifndef ZELSDK_H
#define ZELSDK_H

#include <stdint.h>
#include <wchar.h>

#if defined(__GNUC__)
#define ZELSDK_API __attribute__((visibility("default")))
#else
#define ZELSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zel_port* PortHandle;

/* Opens a port by name; returns NULL when it cannot be opened. */
ZELSDK_API PortHandle uart_Open(const wchar_t* port);

/* Closes a handle; it must not be used again. */
ZELSDK_API int uart_Close(PortHandle port);

/* Reads the current input and output words of the module in a slot. */
ZELSDK_API int zel_ReadDIO(PortHandle port, int slot, int di_total, int do_total, uint32_t* di_word, uint32_t* do_word);

/* Reads the high (latch_type 1) or low (latch_type 0) latched words. */
ZELSDK_API int zel_ReadDIOLatch(PortHandle port, int slot, int di_total, int do_total, int latch_type,
                                uint32_t* di_word, uint32_t* do_word);

/* Clears all four latch words of the module in a slot. */
ZELSDK_API int zel_ClearDIOLatch(PortHandle port, int slot);

/* Writes the output word of the module in a slot. */
ZELSDK_API int zel_WriteDO(PortHandle port, int slot, int do_total, uint32_t do_word);

#ifdef __cplusplus
}
#endif

#endif /* ZELSDK_H */
