#!/usr/bin/env bash
# Writes the assembly of Vantrel's stand-ins for every function the given shared libraries export, so that
# the program links without them and loads each at the first call of one of its functions
# (lazylibraries.cpp): FFmpeg and its hundred-odd dependencies are not needed for the login window, and
# their dynamic linking was a third of the time to it. A stand-in jumps through its slot, which first leads
# to the loader; registers that carry arguments are kept across it.
#   lazystubs.sh OUT.S LIBRARY.so...
set -euo pipefail
out=$1
shift
# "<name> <library's number>", a name exported by several under the first.
pairs=$(k=0; for lib in "$@"; do
  nm -D --defined-only "$lib" | awk -v k=$k '$2 == "T" { sub(/@.*/, "", $3); print $3, k }'
  k=$((k + 1))
done | awk '!seen[$1]++')
names=$(echo "$pairs" | awk '{ print $1 }')
sonames=$(for lib in "$@"; do objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }'; done)
# Where each was found here, by its SONAME: the start-up's check that it is still there.
files=$(for lib in "$@"; do objdump -p "$lib" | awk -v dir="$(dirname "$lib")" '$1 == "SONAME" { print dir "/" $2 }'; done)

# A null-ended table `label` of pointers to the strings that follow it, each labelled `prefix<n>`.
strings() {
  local label=$1 prefix=$2 k=0 text
  shift 2
  echo '    .section .data.rel.ro'
  echo '    .balign 8'
  echo "    .globl $label"
  echo "    .hidden $label"
  echo "$label:"
  for text in "$@"; do
    echo "    .quad $prefix$k"
    k=$((k + 1))
  done
  echo '    .quad 0'
  echo '    .section .rodata.str1.1, "aMS", @progbits, 1'
  k=0
  for text in "$@"; do
    echo "$prefix$k: .asciz \"$text\""
    k=$((k + 1))
  done
}
{
  echo '    .section .note.GNU-stack,"",@progbits'
  echo '    .text'
  i=0
  for name in $names; do
    echo "    .globl $name"
    echo "    .hidden $name"
    echo "    .type $name, @function"
    echo "$name:"
    echo "    jmp *kv_lazy_slots+$((i * 8))(%rip)"
    echo ".Lfirst$i:"
    echo "    pushq \$$i"
    echo "    jmp .Lenter"
    i=$((i + 1))
  done
  # The stand-in's number is on the stack above the caller's return address; the stack is 16-aligned at
  # the call after the seven pushes, rbp and the number.
  cat <<'ASM'
.Lenter:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq 8(%rbp), %rdi
    call kv_lazy_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    addq $8, %rsp
    jmp *%r11
ASM
  echo '    .data'
  echo '    .balign 8'
  echo '    .globl kv_lazy_slots'
  echo '    .hidden kv_lazy_slots'
  echo 'kv_lazy_slots:'
  for ((k = 0; k < i; k++)); do echo "    .quad .Lfirst$k"; done
  echo '    .section .rodata'
  echo '    .balign 4'
  echo '    .globl kv_lazy_library_of'
  echo '    .hidden kv_lazy_library_of'
  echo 'kv_lazy_library_of:'
  echo "$pairs" | awk '{ print "    .long " $2 }'
  strings "kv_lazy_names" .Lname $names
  strings "kv_lazy_libraries" .Llib $sonames
  strings "kv_lazy_files" .Lfile $files
} >"$out.part"
mv "$out.part" "$out"
