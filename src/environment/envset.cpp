#include "environment/envset.h"

#include "base/bytes.h"
#include "process/heap.h"

namespace {

// Names that differ mostly differ in this: the lists of a full block would
// otherwise compare texts some 30,000 times each. n becomes the name's length.
inline uint8_t name_tag(const char* text, size_t& n)
{
    uint8_t tag = 0;
    const char* p = text;
    for (; *p != 0 && *p != '='; ++p)
        tag = uint8_t(tag * 33 + uint8_t(*p));
    n = size_t(p - text);
    return tag;
}

// True when text, of length bytes, is COMSPEC's entry.
inline bool is_comspec(const char* text, uint16_t length)
{
    return length >= 8 && !texts_differ(text, "COMSPEC=", 8);
}

}

envset* envset::create(far_address data, uint16_t size)
{
    envset* e = static_cast<envset*>(allocate(sizeof(envset)));
    if (e == NULL)
        return NULL;
    // The rest starts empty: allocate gives zero-filled memory.
    e->data = data;
    e->size = size;
    e->tail = &e->strings;
    return e;
}

failure envset::read_block(const envset* like)
{
    // No read passes the block's end, nor the end of the entries of the
    // block it is compared with: the host checks every one.
    reading_within(data, size, like != NULL ? like->data : data, like != NULL ? like->span : 0);
    // One comparison of the whole entries tells a copy that repeats them.
    if (like != NULL && like->span <= size && far_compare(data, like->data, like->span) == 0) {
        shares = like->shares != NULL ? like->shares : like;
        span = like->span;
        comspec = like->comspec;
    } else {
        failure failed = get_strings(like);
        if (failed.happened()) {
            reading_anywhere();
            return failed;
        }
    }
    ending = read_ending(span);
    reading_anywhere();
    return failure::none();
}

block_ending::type envset::read_ending(uint16_t p)
{
    // p is at most the end, which is whole paragraphs: no sum here wraps.
    uint16_t room = uint16_t(end() - p);
    if (room < 2)
        return block_ending::entries_only;
    count = peek_word(at(p));
    if (count == 0)
        return block_ending::count_only;
    if (count != 1)
        return block_ending::entries_only;
    // The pathname must end within its buffer and inside the block.
    p = uint16_t(p + 2);
    room = uint16_t(room - 2);
    if (room > sizeof pathname)
        room = sizeof pathname;
    uint16_t length = far_length(at(p), room);
    if (length == room)
        return block_ending::entries_only;
    far_read(pathname, at(p), uint16_t(length + 1));
    return block_ending::count_and_pathname;
}

failure envset::get_strings(const envset* like)
{
    const string_node* model = like != NULL ? like->list() : NULL;
    uint16_t p = 0;
    for (;;) {
        uint16_t length = far_length(at(p), uint16_t(end() - p));
        if (length == uint16_t(end() - p))
            return failure(envset_check::entries_past_end, data.segment);
        if (length == 0)
            break;
        const char* text;
        if (model != NULL && model->length == length && far_compare(at(p), model->text, length) == 0) {
            text = model->text;
        } else {
            // A copy in QIB's memory, with its NUL.
            char* copy = static_cast<char*>(allocate_space(length + 1u));
            if (copy == NULL)
                return failure(envset_check::no_memory_for_entries, data.segment);
            far_read(copy, at(p), uint16_t(length + 1));
            text = copy;
        }
        failure failed = set_string(text, length);
        if (failed.happened())
            return failed;
        if (comspec == 0 && is_comspec(text, length))
            comspec = uint16_t(p + 8);
        model = model != NULL ? model->next : NULL;
        p = uint16_t(p + length + 1);
    }
    span = uint16_t(p + 1);
    return failure::none();
}

failure envset::add_names(const char* const* keys)
{
    for (; *keys != NULL; ++keys) {
        size_t n;
        string_node* node = node_for(*keys, n);
        if (node == NULL)
            return no_node();
        // Length 0: nothing is written until the name's line is set.
        if (node->text == NULL)
            node->text = *keys;
    }
    return failure::none();
}

failure envset::set_string(const char* text, uint16_t length)
{
    size_t n;
    string_node* node = node_for(text, n);
    if (node == NULL)
        return no_node();
    // NAME= alone empties the entry: a name ends at its '=' or at the
    // text's NUL, so a text one byte longer than its name is NAME= alone.
    if (length == n + 1) {
        text = "";
        length = 0;
    }
    node->text = text;
    node->length = length;
    return failure::none();
}

string_node* envset::node_for(const char* text, size_t& n)
{
    string_node** last = &by_tag[name_tag(text, n)];
    string_node* node = *last;
    while (node != NULL && texts_differ(node->text, text, n + 1))
        node = node->same_tag;
    if (node != NULL)
        return node;
    if (nodes == max_entries)
        return NULL;
    node = static_cast<string_node*>(allocate(sizeof(string_node)));
    if (node == NULL)
        return NULL;
    *tail = node;
    tail = &node->next;
    node->same_tag = *last;
    *last = node;
    ++nodes;
    return node;
}

failure envset::no_node() const
{
    return failure(nodes == max_entries ? envset_check::too_many_entries : envset_check::no_memory_for_node,
                   data.segment);
}

void envset::sort_strings()
{
    // Blocks come back sorted, so a list is mostly in order and only its
    // new names need a place: each node out of order moves to where it
    // belongs, after the nodes equal to it. The search starts after the
    // last node it passed, when this one does not sort before that node:
    // new names that sort together find their places in a step or two.
    string_node* last = strings;  // the end of the part in order
    if (last == NULL)
        return;
    // Before the first search, the first node stands in for the last one passed.
    string_node* after = last;
    for (string_node* node; (node = last->next) != NULL;) {
        if (text_compare(last->text, node->text) <= 0) {
            last = node;
            continue;
        }
        last->next = node->next;
        string_node** at = &strings;
        if (text_compare(after->text, node->text) <= 0)
            at = &after->next;
        for (; text_compare((*at)->text, node->text) <= 0; at = &(*at)->next)
            after = *at;
        node->next = *at;
        *at = node;
    }
    tail = &last->next;
}

failure envset::put_strings()
{
    // Everything is checked before anything is written, so a block that
    // cannot take its new contents keeps its old ones whole.
    failure failed = lay_out(measure);
    return failed.happened() ? failed : lay_out(write);
}

failure envset::lay_out(pass now)
{
    // Bytes after the empty string that ends the entries: none, a count of
    // 0, or a count of 1 and the pathname with its NUL.
    uint16_t after = uint16_t(ending);
    if (ending == block_ending::count_and_pathname)
        after = uint16_t(after + text_length(pathname));
    // Each entry leaves room for that empty string, and for a count.
    uint16_t reserve = uint16_t(2 + (after != 0));
    // p never passes the end: each piece is measured against the room
    // left before it is added, so no sum wraps in 16 bits.
    uint16_t p = 0;
    uint16_t value = 0;  // where COMSPEC's value is written; 0 without one
    for (const string_node* node = list(); node != NULL; node = node->next) {
        uint16_t length = node->length;
        if (length + reserve > uint16_t(end() - p))
            return failure(envset_check::entry_does_not_fit);
        if (length > 0) {
            if (now != measure) {
                if (value == 0 && is_comspec(node->text, length))
                    value = uint16_t(p + 8);
                far_copy(at(p), node->text, uint16_t(length + 1));
            }
            p = uint16_t(p + length + 1);
        }
    }
    if (1u + after > uint16_t(end() - p))
        return failure(envset_check::pathname_does_not_fit);
    if (now != measure) {
        poke_byte(at(p), 0);
        if (after != 0) {
            poke_word(at(uint16_t(p + 1)), count);
            far_copy(at(uint16_t(p + 3)), pathname, uint16_t(after - 2));
        }
        if (comspec_word.segment != 0)
            poke_word(comspec_word, value);
    }
    return failure::none();
}
