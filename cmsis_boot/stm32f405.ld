/* STM32F405: 1 MiB flash at 0x08000000, 128 KiB SRAM at 0x20000000. The
   code keeps to flash sector 0 (16 KiB): sector 1 is the program slot
   (qx_lib/program_slot.h), written on its own without touching the code,
   and a link whose code would reach it fails. */
ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 16K
  SLOT  (r)   : ORIGIN = 0x08004000, LENGTH = 16K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

SECTIONS
{
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } > FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.glue_7) *(.glue_7t)
    . = ALIGN(4);
  } > FLASH

  /* Nothing runs constructors: these must stay empty, and the build checks
     that they do. */
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __init_array_end = .;
  } > FLASH
  .fini_array : { KEEP(*(.fini_array .fini_array.* .dtors .dtors.*)) } > FLASH

  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

  . = ALIGN(4);
  _sidata = LOADADDR(.data);

  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    /* The most aligned first, so that no gap pads between them. */
    *(SORT_BY_ALIGNMENT(.data) SORT_BY_ALIGNMENT(.data.*))
    . = ALIGN(4);
    _edata = .;
  } > RAM AT> FLASH

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM

  /* The one stack, for the program and every interrupt: __stack_size bytes
     after the zero-initialised data, not cleared. The vector table's first
     word is __stack_end; the tools read the stack's place and size from
     __stack_start and __stack_size. */
  __stack_size = 2048;
  .stack (NOLOAD) : ALIGN(8)
  {
    __stack_start = .;
    . += __stack_size;
    __stack_end = .;
  } > RAM
  ASSERT(__stack_size % 8 == 0, "the stack keeps 8-byte alignment")


  /* The program slot: the image's program at its start, the rest of the
     sector erased, so that the image carries the whole sector and a tool
     can write any program into it. */
  .program_slot :
  {
    KEEP(*(.program_slot))
    . = LENGTH(SLOT);
  } > SLOT =0xFF
  ASSERT(ADDR(.program_slot) == 0x08004000 && SIZEOF(.program_slot) == 0x4000,
         "the program slot is flash sector 1, 16 KiB at 0x08004000")
}
