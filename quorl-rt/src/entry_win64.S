/* quorl_input_hook and the forwarding stubs for the Windows x64 ABI.

   The hook stands in for the game's cheat-input function: it keeps the
   argument registers (rcx, rdx, r8, r9 and xmm0-xmm3) exactly as the game's
   caller left them, runs the runtime, and then jumps (not calls) to the game's
   function through the link record, so that function returns straight to the
   game's caller. */

        .set    GAME_INPUT, 0x18
        .set    COPY_BYTES, 0x50
        .set    MOVE_BYTES, 0x58
        .set    FILL_BYTES, 0x60
        .set    COMPARE_BYTES, 0x68
        .set    FRAME_HANDLER, 0x70

        .text
        .globl  quorl_input_hook
        .def    quorl_input_hook; .scl 2; .type 32; .endef
        .p2align 4
        .seh_proc quorl_input_hook
quorl_input_hook:
        /* 32 bytes of home space for the call, 4 registers, 4 vector registers,
           8 to keep rsp 16-aligned at the call. */
        subq    $136, %rsp
        .seh_stackalloc 136
        .seh_endprologue
        movq    %rcx, 32(%rsp)
        movq    %rdx, 40(%rsp)
        movq    %r8, 48(%rsp)
        movq    %r9, 56(%rsp)
        movdqu  %xmm0, 64(%rsp)
        movdqu  %xmm1, 80(%rsp)
        movdqu  %xmm2, 96(%rsp)
        movdqu  %xmm3, 112(%rsp)
        call    quorl_hook_body
        movq    32(%rsp), %rcx
        movq    40(%rsp), %rdx
        movq    48(%rsp), %r8
        movq    56(%rsp), %r9
        movdqu  64(%rsp), %xmm0
        movdqu  80(%rsp), %xmm1
        movdqu  96(%rsp), %xmm2
        movdqu  112(%rsp), %xmm3
        addq    $136, %rsp
        jmp     *QUORL_LINK+GAME_INPUT(%rip)
        .seh_endproc

#ifdef QUORL_FREESTANDING
/* The library carries no C runtime; the toolchain's calls to these land here,
   each one indirect jump through the host's service cell. */
        .macro  STUB name, slot
        .globl  \name
        .def    \name; .scl 2; .type 32; .endef
        .p2align 4
\name:
        movq    QUORL_LINK+\slot(%rip), %rax
        jmp     *(%rax)
        .endm

        STUB    memcpy, COPY_BYTES
        STUB    memmove, MOVE_BYTES
        STUB    memset, FILL_BYTES
        STUB    memcmp, COMPARE_BYTES
        STUB    bcmp, COMPARE_BYTES
        STUB    __CxxFrameHandler3, FRAME_HANDLER
#endif
