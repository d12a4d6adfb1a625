/* The user-interface movie's bytes, taken whole from the built GFx file
   (QUORL_UI_MOVIE_FILE, set by the build), with their size as a 64-bit word.
   Both symbols stay inside the library: hidden on ELF, and on Windows not in
   the export list. */

#ifdef _WIN32
        .section .rdata,"dr"
#else
        .section .rodata,"a",@progbits
#endif
        .globl  quorl_ui_movie_bytes
        .globl  quorl_ui_movie_size
#ifndef _WIN32
        .hidden quorl_ui_movie_bytes
        .hidden quorl_ui_movie_size
        .type   quorl_ui_movie_bytes, @object
        .type   quorl_ui_movie_size, @object
#endif
        .balign 8
quorl_ui_movie_size:
        .quad   .Lquorl_ui_movie_end - quorl_ui_movie_bytes
        .balign 16
quorl_ui_movie_bytes:
        .incbin QUORL_UI_MOVIE_FILE
.Lquorl_ui_movie_end:
#ifndef _WIN32
        .size   quorl_ui_movie_size, 8
        .size   quorl_ui_movie_bytes, .Lquorl_ui_movie_end - quorl_ui_movie_bytes
        .section .note.GNU-stack,"",@progbits
#endif
