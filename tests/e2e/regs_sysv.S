/* A caller that loads every System V argument register with known values
   before calling a cheat-input hook, and a game function that records the
   registers it receives. */
        .text
        .globl  regs_call
        .type   regs_call, @function
regs_call:                       /* uint64_t regs_call(void* hook) */
        pushq   %rbx
        movq    %rdi, %rbx
        leaq    regs_in(%rip), %r11
        movdqu  0(%r11), %xmm0
        movdqu  16(%r11), %xmm1
        movdqu  32(%r11), %xmm2
        movdqu  48(%r11), %xmm3
        movdqu  64(%r11), %xmm4
        movdqu  80(%r11), %xmm5
        movdqu  96(%r11), %xmm6
        movdqu  112(%r11), %xmm7
        movq    128(%r11), %rdi
        movq    136(%r11), %rsi
        movq    144(%r11), %rdx
        movq    152(%r11), %rcx
        movq    160(%r11), %r8
        movq    168(%r11), %r9
        movq    176(%r11), %rax
        call    *%rbx
        popq    %rbx
        ret
        .size   regs_call, .-regs_call

        .globl  regs_game
        .type   regs_game, @function
regs_game:
        leaq    regs_out(%rip), %r11
        movdqu  %xmm0, 0(%r11)
        movdqu  %xmm1, 16(%r11)
        movdqu  %xmm2, 32(%r11)
        movdqu  %xmm3, 48(%r11)
        movdqu  %xmm4, 64(%r11)
        movdqu  %xmm5, 80(%r11)
        movdqu  %xmm6, 96(%r11)
        movdqu  %xmm7, 112(%r11)
        movq    %rdi, 128(%r11)
        movq    %rsi, 136(%r11)
        movq    %rdx, 144(%r11)
        movq    %rcx, 152(%r11)
        movq    %r8, 160(%r11)
        movq    %r9, 168(%r11)
        movq    %rax, 176(%r11)
        movabsq $0x1122334455667788, %rax
        ret
        .size   regs_game, .-regs_game

        .section .note.GNU-stack,"",@progbits
