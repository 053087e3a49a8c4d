/* For lld, added to its built-in layout: the stubs through which the
   program calls the C library (.plt), and .init and .fini, go right before
   the text instead of after it, beside the start-up functions that lld
   places at the text's start, so that a run's calls into the library take
   no page fault window of their own. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .plt : { *(.plt) }
  .iplt : { *(.iplt) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
} INSERT BEFORE .text;
