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
// Only what DOS's EXEC writes after the entries is kept there: a count of 1
// and a pathname, or a count of 0, after which nothing is read (DOSBox's
// shell and FreeCOM leave whatever memory held there). Anything else, as
// MS-DOS 2 and COMMAND.COM from MS-DOS 4.00 leave after their entries, is
// no tail: the block is written as its entries and the empty string alone,
// and every later byte stays as it was.
//
// The byte at data + size is the next control block's signature: never written.
#include "arena/memory.h"
#include "base/failure.h"

// The checks of an envset, by the numbers their messages give.
struct envset_check {
    enum type {
        entries_past_end = 301,
        no_memory_for_entries = 302,
        too_many_entries = 321,
        no_memory_for_node = 322,
        entry_does_not_fit = 503,
        pathname_does_not_fit = 529
    };
};

// One entry. A text is never changed in place, so lists may share it. An
// entry of length 0 is not written: an empty text, no longer wanted, or a
// name's key (NAME=) before its line is set.
struct string_node {
    const char* text;
    string_node* next;
    string_node* same_tag;  // the node before it whose name has the same tag
    uint16_t length;  // bytes written, without the NUL: no pass measures a text again
};

// What follows a block's entries, as read_block finds it. Each value is
// the bytes that ending takes after the empty string, the pathname's own
// not counted.
struct block_ending {
    enum type {
        count_and_pathname = 3,  // a count of 1 and the program's pathname, with its NUL
        count_only = 2,          // a count of 0, and nothing after it
        entries_only = 0         // nothing QIB reads or writes
    };
};

// Why a block is edited, as the search that found it records.
struct block_reason {
    enum type {
        master,          // the interpreter's own environment
        copy,            // after it, the same first entry and at least its capacity
        waiting_shell,   // an interpreter's that waits for QIB's run to end
        waiting_program  // another program's that waits: written only when it fits
    };
};

struct envset {
    enum { max_entries = 256 };

    // The block's first byte, at offset 0 of its segment: every block QIB
    // finds starts a paragraph, so an offset in the block is one in the
    // segment too.
    far_address data;
    uint16_t size;  // capacity in bytes
    string_node* strings;
    uint16_t count;
    envset* next;
    // Where this block's entries repeat, byte for byte, those of the block
    // read before it: the first block of that run, whose list both are
    // written from, each with its own ending. Only a block whose shares is
    // null is edited and sorted, for all that share its list. Else null.
    const envset* shares;
    uint16_t span;  // bytes of the entries and the empty string after them
    uint16_t nodes;  // in the list, at most max_entries
    string_node** tail;  // the link after the last node: &strings while there is none
    block_ending::type ending;
    block_reason::type reason;
    // The offset of COMSPEC's value in the block as read; 0 without one.
    uint16_t comspec;
    // A word outside the block that must name COMSPEC's value in it, or be
    // 0 without one: SvarCOM's resident part keeps it. Segment 0 when none.
    far_address comspec_word;
    // After the others, so that those are reached with short offsets.
    char pathname[128];
    // For each tag of a name, the last node made with it: a search compares
    // only names of one tag.
    string_node* by_tag[256];

    // A new envset for the block at data, or null when memory runs out.
    static envset* create(far_address data, uint16_t size);

    // Reads the entries and what follows them. Entries that repeat like's
    // byte for byte share like's list (see shares); otherwise texts equal
    // to those at the same place in like's list are shared rather than
    // copied. Fails when the entries do not end inside the block or memory
    // runs out.
    failure read_block(const envset* like);
    // Sets, replaces or empties the entry for text's name; length is
    // text's. text must live until the program ends; it is kept, not copied.
    // Fails when the list is full or memory runs out.
    failure set_string(const char* text, uint16_t length);
    // Gives the list an entry for each key (NAME=, up to a null) it lacks,
    // with no text yet to write: the run sets each name before it writes,
    // and a list that would pass max_entries is refused before input is
    // read. Fails then, or when memory runs out.
    failure add_names(const char* const* keys);
    // Sorts the entries in byte order of their texts, equal ones in the
    // order they had. Nodes move and keep their texts, so lookups still work.
    void sort_strings();
    // Writes list() back with the block's own ending, then comspec_word;
    // fails, with nothing written, when it does not fit.
    failure put_strings();
    // The nodes the block is written from: its own, or those of the block it shares.
    const string_node* list() const { return (shares != NULL ? shares : this)->strings; }

private:
    // Reads the entries into the list, and span; fails when they do not end
    // inside the block or memory runs out.
    failure get_strings(const envset* like);
    // What follows the entries from offset p; count and pathname are read
    // where the block has them.
    block_ending::type read_ending(uint16_t p);
    // The node for text's name, a new one at the tail when there is none;
    // null when the list is full or memory runs out, which no_node tells.
    // n becomes the length of text's name, as the search measures it.
    string_node* node_for(const char* text, size_t& n);
    failure no_node() const;
    // The passes of put_strings over the list: the first measures every
    // piece against the room left, the second writes them where the first
    // measured them.
    enum pass { measure, write };
    failure lay_out(pass now);
    uint16_t end() const { return size; }
    far_address at(uint16_t offset) const { return far_address(data.segment, offset); }
};
