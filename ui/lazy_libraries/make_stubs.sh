#!/bin/sh
# Writes the entry points of shared libraries bound at their first call
# (x86-64 assembly): every function the libraries export gets an entry of the
# same name that jumps through a slot; the slot first leads to the binder
# (PelmarLazyResolve in lazy_libraries.cpp), which opens the library, looks
# the function up, puts it in the slot and goes on into it with the caller's
# registers untouched.
#
#   make_stubs.sh OUTPUT.S LIBRARY.so...
set -eu
out=$1
shift
for path in "$@"; do
  soname=$(objdump -p "$path" | awk '$1 == "SONAME" { print $2 }')
  [ -n "$soname" ] || { echo "make_stubs.sh: $path has no SONAME" >&2; exit 1; }
  echo "L $soname"
  nm -D --defined-only "$path" | awk '$2 == "T" || $2 == "W" { sub(/@.*/, "", $3); print "S " $3 }' |
    sort -u
done | awk '
  BEGIN { n = 0; libs = 0 }
  $1 == "L" { lib = libs++; soname[lib] = $2; next }
  $1 == "S" && $2 !~ /^_/ && !($2 in seen) { seen[$2] = 1; name[n] = $2; of[n] = lib; n++ }
  END {
    print "# Made by make_stubs.sh from the libraries: do not edit."
    print "  .text"
    for (i = 0; i < n; i++) {
      print "  .p2align 4"
      print "  .globl " name[i]
      print "  .hidden " name[i]
      print "  .type " name[i] ", @function"
      print name[i] ":"
      print "  jmp *pelmar_lazy_slots+" 8 * i "(%rip)"
      print "  .size " name[i] ", .-" name[i]
    }
    for (i = 0; i < n; i++) {
      print "pelmar_lazy_entry_" i ":"
      print "  pushq $" i
      print "  jmp pelmar_lazy_bind"
    }
    # The caller'"'"'s argument registers (and %al, the count of vector
    # registers of a variadic call) kept across the binder; the stack is
    # 16-byte aligned at its call.
    print "pelmar_lazy_bind:"
    print "  pushq %rdi"
    print "  pushq %rsi"
    print "  pushq %rdx"
    print "  pushq %rcx"
    print "  pushq %r8"
    print "  pushq %r9"
    print "  pushq %rax"
    print "  subq $136, %rsp"
    for (r = 0; r < 8; r++) print "  movdqu %xmm" r ", " 16 * r "(%rsp)"
    print "  movq 192(%rsp), %rdi"
    print "  call PelmarLazyResolve"
    print "  movq %rax, %r11"
    for (r = 0; r < 8; r++) print "  movdqu " 16 * r "(%rsp), %xmm" r
    print "  addq $136, %rsp"
    print "  popq %rax"
    print "  popq %r9"
    print "  popq %r8"
    print "  popq %rcx"
    print "  popq %rdx"
    print "  popq %rsi"
    print "  popq %rdi"
    print "  addq $8, %rsp"
    print "  jmp *%r11"
    print "  .data"
    print "  .p2align 3"
    print "  .globl pelmar_lazy_slots"
    print "  .hidden pelmar_lazy_slots"
    print "pelmar_lazy_slots:"
    for (i = 0; i < n; i++) print "  .quad pelmar_lazy_entry_" i
    print "  .section .data.rel.ro, \"aw\""
    print "  .p2align 3"
    print "  .globl pelmar_lazy_names"
    print "  .hidden pelmar_lazy_names"
    print "pelmar_lazy_names:"
    for (i = 0; i < n; i++) print "  .quad pelmar_lazy_name_" i
    print "  .globl pelmar_lazy_libraries"
    print "  .hidden pelmar_lazy_libraries"
    print "pelmar_lazy_libraries:"
    for (l = 0; l < libs; l++) print "  .quad pelmar_lazy_soname_" l
    print "  .section .rodata"
    print "  .globl pelmar_lazy_library_of"
    print "  .hidden pelmar_lazy_library_of"
    print "pelmar_lazy_library_of:"
    for (i = 0; i < n; i++) print "  .byte " of[i]
    print "  .globl pelmar_lazy_library_count"
    print "  .hidden pelmar_lazy_library_count"
    print "  .p2align 2"
    print "pelmar_lazy_library_count:"
    print "  .long " libs
    for (i = 0; i < n; i++) print "pelmar_lazy_name_" i ": .asciz \"" name[i] "\""
    for (l = 0; l < libs; l++) print "pelmar_lazy_soname_" l ": .asciz \"" soname[l] "\""
    print "  .section .note.GNU-stack, \"\", @progbits"
  }' > "$out.tmp"
mv "$out.tmp" "$out"
