// Included before every source of QIB.COM (wpp -fi). A called function may
// change AX, BX, CX, DX and ES: the caller keeps what it needs, where
// Watcom's default would have every function save and restore them.
#include <stddef.h>
#include <stdint.h>
#include <i86.h>
#pragma aux default __modify [__ax __bx __cx __dx __es]
// The far byte accessors sit a few inline calls deep (mcb_is_valid,
// mcb_signature, peek_byte, MK_FP): past wpp's default depth they would
// become calls through a temporary far_address.
#pragma inline_depth(8)
