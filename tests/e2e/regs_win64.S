/* A caller that loads every Windows x64 argument register with known values
   before calling a cheat-input hook, and a game function that records the
   registers it receives. */
        .text
        .globl  regs_call
        .def    regs_call; .scl 2; .type 32; .endef
regs_call:                       /* uint64_t regs_call(void* hook) */
        pushq   %rbx
        subq    $32, %rsp
        movq    %rcx, %rbx
        leaq    regs_in(%rip), %r11
        movdqu  0(%r11), %xmm0
        movdqu  16(%r11), %xmm1
        movdqu  32(%r11), %xmm2
        movdqu  48(%r11), %xmm3
        movq    128(%r11), %rcx
        movq    136(%r11), %rdx
        movq    144(%r11), %r8
        movq    152(%r11), %r9
        call    *%rbx
        addq    $32, %rsp
        popq    %rbx
        ret

        .globl  regs_game
        .def    regs_game; .scl 2; .type 32; .endef
regs_game:
        leaq    regs_out(%rip), %r11
        movdqu  %xmm0, 0(%r11)
        movdqu  %xmm1, 16(%r11)
        movdqu  %xmm2, 32(%r11)
        movdqu  %xmm3, 48(%r11)
        movq    %rcx, 128(%r11)
        movq    %rdx, 136(%r11)
        movq    %r8, 144(%r11)
        movq    %r9, 152(%r11)
        movabsq $0x1122334455667788, %rax
        ret
