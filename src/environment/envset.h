#pragma once
// One DOS environment block and the list of its entries in QIB's own memory.
//
// The block's layout (DOS's; its owner reads it the same way):
//
//   from data                 the entries, NUL-terminated NAME=value strings
//   after the last entry      one NUL: the empty string that ends the entries
//   next 2 bytes              count, little-endian
//   next                      the program's pathname, NUL-terminated
//   up to data + size - 1     capacity not in use
//
// MS-DOS 2 keeps only the entries and the empty string that ends them, and
// copies only those: what follows them may be anything. An envset made
// may_be_entries_only takes a count and pathname where they can be read,
// as other DOSes keep them; otherwise read_block makes it entries_only,
// and it neither reads nor writes anything after the entries.
//
// A count of 0 says that no string follows it. FreeCOM leaves whatever
// memory held after such a count, so where no pathname can be read there,
// the block is taken as entries, the empty string and the count alone.
//
// The byte at data + size is the next control block's signature: never written.
#include "arena/memory.h"
#include "base/report.h"

// One entry. A text is never changed in place, so lists may share it; an
// empty text marks an entry that is no longer wanted.
struct string_node {
    const char* text;
    string_node* next;
    string_node* same_tag;  // the node before it whose name has the same tag
};

struct envset {
    enum { max_entries = 256 };

    far_address data;
    uint16_t size;  // capacity in bytes
    string_node* strings;
    uint16_t count;
    envset* next;
    uint16_t entries;  // nodes in the list
    string_node** tail;  // the link after the last node: &strings while there is none
    // For each tag of a name, the last node made with it: a search compares
    // only names of one tag.
    string_node** by_tag;
    bool may_be_entries_only;  // its interpreter may keep entries alone, as MS-DOS 2's
    bool entries_only;  // read_block found no count word or pathname after the entries
    bool no_pathname;   // a count of 0 and nothing after it
    // Last, so that the fields before it are reached with short offsets.
    char pathname[128];

    // A new envset for the block at data, or null when memory runs out.
    static envset* create(far_address data, uint16_t size, bool may_be_entries_only = false);

    // Reads entries, count and pathname. Texts equal to those at the same
    // place in like's list are shared rather than copied. -1 with a message
    // when the block is malformed or memory runs out.
    int read_block(const envset* like);
    // Sets, replaces or empties the entry for text's name. text must live
    // until the program ends; it is kept, not copied.
    int set_string(const char* text);
    // -1 with a message when the keys (NAME=, each name once) would bring
    // more new entries than the list has room for: before any is added.
    int check_room_for(const char* const* keys, uint16_t n);
    // Sorts the entries in byte order of their texts, equal ones in the
    // order they had. Nodes move and keep their texts, so lookups still work.
    void sort_strings();
    // Writes the list back; -1 with a message, and nothing written, when it does not fit.
    int put_strings();

private:
    // after becomes the offset past the empty string that ends the entries.
    int get_strings(const envset* like, uint16_t& after);
    // none when a count word and a pathname of less than 128 bytes lie
    // inside the block from offset p; else the check that fails.
    check::type pathname_fault(uint16_t p) const;
    // Copies the pathname at a, which pathname_fault has checked.
    void set_pathname(far_address a);
    // -1 with a message when added more entries would pass max_entries.
    int check_room(uint16_t added) const;
    // The node for text's name, whose tag is tag; null when there is none.
    string_node* find(const char* text, uint8_t tag);
    // A new node at the tail, for a name of that tag.
    string_node* append(uint8_t tag);
    int lay_out(bool write);
    // The offset of data is 0 in every block QIB finds; this holds for any
    // offset that keeps the block inside its segment.
    uint16_t end() const { return uint16_t(data.offset + size); }
    far_address at(uint16_t offset) const { return far_address(data.segment, offset); }
};
