/* The sections of every program linked by stub_link (StubLink.cmake).

   Each PE section takes whole 512-byte steps of the file, so the stub keeps
   as few as it can: code; writable data; read-only data; zero-filled data
   (which takes no file space); resources. The import tables are writable
   (the loader fills the address table), so they share a section with the
   program's variables; the export table is read-only and shares one with
   the constants. GNU ld finds the import directory of the image by the
   output section named .idata and the export directory by the one named
   .edata, each at the start of its section: that is why the two shared
   sections carry those names and begin with the tables. A directory's
   recorded size is then its whole section; the loaders read the tables by
   their own counts and terminators, and no export points into the range
   (the exported procedures are code), so nothing reads one as a
   forwarder.

   No constructor lists, thread-local data or unwinding tables: the program
   has none, and the link fails on any input section this script does not
   place (--orphan-handling=error), rather than growing a section of its
   own. */

SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    /* The constants of the wizard's dialogs and navigation: read-only data
       may sit with the code, and the code's last 512-byte step has room
       where the constants' section has none. */
    *dialogs.cpp.obj(.rdata .rdata$*)
  }
  /* Import descriptors, a null descriptor, lookup table, address table,
     hints and names, DLL names: in the order the loader expects. */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.data)
    *(SORT(.data$*))
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /* Written by the linker for an image with exports; FinishStub.cmake
     removes it from the stub. */
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
