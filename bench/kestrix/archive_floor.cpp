// The floor of a copy through the object library: every section, its
// contents, the symbols and the relocations are copied, with nothing else.
// An archive's object members are copied into memory and the new archive
// is written from those members; a single object is copied into the output
// file with the same target.  With -m, each object member of an archive is
// copied into memory and closed at once, and nothing is written: the cost
// of the member copies alone, the least that any copy through the library
// spends on an archive (with the small hash tables the copier uses).
//     archive_floor INPUT OUTPUT
//     archive_floor -m ARCHIVE
#include <bfd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Copies the object IN into OUT, made writable with its format set; EXTRA
// goes to OUT's own flags, which the file flags would overwrite.
static bool copy_object(bfd *in, bfd *out, flagword extra) {
  bfd_set_arch_mach(out, bfd_get_arch(in), bfd_get_mach(in));
  bfd_set_file_flags(out, bfd_get_file_flags(in) & bfd_applicable_file_flags(out));
  out->flags |= extra;
  for (asection *s = in->sections; s; s = s->next) {
    asection *o = bfd_make_section_anyway(out, bfd_section_name(s));
    bfd_set_section_size(o, bfd_section_size(s));
    bfd_set_section_vma(o, bfd_section_vma(s));
    o->alignment_power = s->alignment_power;
    o->entsize = s->entsize;
    bfd_set_section_flags(o, bfd_section_flags(s));
    s->output_section = o;
    bfd_copy_private_section_data(in, s, out, o);
  }
  bfd_copy_private_header_data(in, out);
  long size = bfd_get_symtab_upper_bound(in);
  asymbol **syms = static_cast<asymbol **>(malloc(size > 0 ? size : 8));
  long count = bfd_canonicalize_symtab(in, syms);
  bfd_set_symtab(out, syms, count > 0 ? count : 0);
  for (asection *s = in->sections; s; s = s->next) {
    long rsize = bfd_get_reloc_upper_bound(in, s);
    if (rsize > 0) {
      arelent **relocs = static_cast<arelent **>(bfd_alloc(out, rsize));
      long n = bfd_canonicalize_reloc(in, s, relocs, syms);
      bfd_set_reloc(out, s->output_section, n > 0 ? relocs : nullptr, n > 0 ? n : 0);
    }
    if ((bfd_section_flags(s) & SEC_HAS_CONTENTS) && !(bfd_section_flags(s) & SEC_GROUP) &&
        bfd_section_size(s)) {
      std::vector<unsigned char> buf(bfd_section_size(s));
      bfd_get_section_contents(in, s, buf.data(), 0, buf.size());
      bfd_set_section_contents(out, s->output_section, buf.data(), 0, buf.size());
    }
  }
  bfd_copy_private_bfd_data(in, out);
  // The symbol array must outlive the output's close; it is released with
  // the process.
  return true;
}

static bfd *copy_member(bfd *in) {
  bfd *out = bfd_create(bfd_get_filename(in), in);
  if (!out || !bfd_make_writable(out) || !bfd_set_format(out, bfd_object)) return nullptr;
  if (!copy_object(in, out, BFD_IN_MEMORY)) return nullptr;
  return bfd_make_readable(out) ? out : nullptr;
}

// Copies every object member of ARCHIVE into memory, one at a time.
static int copy_members_only(const char *archive) {
  bfd_hash_set_default_size(127);
  bfd *in = bfd_openr(archive, nullptr);
  if (!in || !bfd_check_format(in, bfd_archive)) return 1;
  bfd *m = bfd_openr_next_archived_file(in, nullptr);
  while (m) {
    if (bfd_check_format(m, bfd_object)) {
      bfd *c = copy_member(m);
      if (!c) return 1;
      bfd_close(c);
    }
    bfd *next = bfd_openr_next_archived_file(in, m);
    bfd_close(m);
    m = next;
  }
  return bfd_close(in) ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  bfd_init();
  if (std::string(argv[1]) == "-m") return copy_members_only(argv[2]);
  bfd *in = bfd_openr(argv[1], nullptr);
  if (!in) return 1;
  if (bfd_check_format(in, bfd_object)) {
    bfd *out = bfd_openw(argv[2], bfd_get_target(in));
    if (!out || !bfd_set_format(out, bfd_object) ||
        !bfd_set_start_address(out, bfd_get_start_address(in)) || !copy_object(in, out, 0))
      return 1;
    return bfd_close(out) && bfd_close(in) ? 0 : 1;
  }
  if (!bfd_check_format(in, bfd_archive)) return 1;
  bfd *out = bfd_openw(argv[2], bfd_get_target(in));
  bfd_set_format(out, bfd_archive);
  out->has_armap = in->has_armap;
  out->flags |= BFD_DETERMINISTIC_OUTPUT;
  bfd **chain = &out->archive_head;
  for (bfd *m = bfd_openr_next_archived_file(in, nullptr); m;
       m = bfd_openr_next_archived_file(in, m)) {
    bfd *c = bfd_check_format(m, bfd_object) ? copy_member(m) : m;
    if (!c) return 1;
    *chain = c;
    chain = &c->archive_next;
  }
  *chain = nullptr;
  return bfd_close(out) ? 0 : 1;
}
