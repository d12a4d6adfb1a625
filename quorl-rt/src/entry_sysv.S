/* quorl_input_hook and the byte-service stubs for the System V x86-64 ABI.

   The hook stands in for the game's cheat-input function: it keeps every
   argument register (rdi, rsi, rdx, rcx, r8, r9, the vector count in rax and
   xmm0-xmm7) exactly as the game's caller left them, runs the runtime, and
   then jumps (not calls) to the game's function through the link record, so
   that function returns straight to the game's caller. */

        .set    GAME_INPUT, 0x18
        .set    COPY_BYTES, 0x50
        .set    MOVE_BYTES, 0x58
        .set    FILL_BYTES, 0x60
        .set    COMPARE_BYTES, 0x68

        .text
        .globl  quorl_input_hook
        .type   quorl_input_hook, @function
        .p2align 4
quorl_input_hook:
        .cfi_startproc
        /* 7 registers, padding to 64, 8 vector registers; keeps rsp 16-aligned at the call. */
        subq    $200, %rsp
        .cfi_adjust_cfa_offset 200
        movq    %rdi, 0(%rsp)
        movq    %rsi, 8(%rsp)
        movq    %rdx, 16(%rsp)
        movq    %rcx, 24(%rsp)
        movq    %r8, 32(%rsp)
        movq    %r9, 40(%rsp)
        movq    %rax, 48(%rsp)
        movdqu  %xmm0, 64(%rsp)
        movdqu  %xmm1, 80(%rsp)
        movdqu  %xmm2, 96(%rsp)
        movdqu  %xmm3, 112(%rsp)
        movdqu  %xmm4, 128(%rsp)
        movdqu  %xmm5, 144(%rsp)
        movdqu  %xmm6, 160(%rsp)
        movdqu  %xmm7, 176(%rsp)
        call    quorl_hook_body
        movq    0(%rsp), %rdi
        movq    8(%rsp), %rsi
        movq    16(%rsp), %rdx
        movq    24(%rsp), %rcx
        movq    32(%rsp), %r8
        movq    40(%rsp), %r9
        movq    48(%rsp), %rax
        movdqu  64(%rsp), %xmm0
        movdqu  80(%rsp), %xmm1
        movdqu  96(%rsp), %xmm2
        movdqu  112(%rsp), %xmm3
        movdqu  128(%rsp), %xmm4
        movdqu  144(%rsp), %xmm5
        movdqu  160(%rsp), %xmm6
        movdqu  176(%rsp), %xmm7
        addq    $200, %rsp
        .cfi_adjust_cfa_offset -200
        jmp     *quorl_link_record+GAME_INPUT(%rip)
        .cfi_endproc
        .size   quorl_input_hook, .-quorl_input_hook

#ifdef QUORL_FREESTANDING
/* The compiler may emit calls to these; each is one indirect jump through the
   host's service cell. They stay local to the library. */
        .macro  STUB name, slot
        .globl  \name
        .hidden \name
        .type   \name, @function
        .p2align 4
\name:
        movq    quorl_link_record+\slot(%rip), %rax
        jmp     *(%rax)
        .size   \name, .-\name
        .endm

        STUB    memcpy, COPY_BYTES
        STUB    memmove, MOVE_BYTES
        STUB    memset, FILL_BYTES
        STUB    memcmp, COMPARE_BYTES
        STUB    bcmp, COMPARE_BYTES
#endif

        .section .note.GNU-stack,"",@progbits
