#include "environment/envset.h"

#include "base/bytes.h"
#include "base/report.h"
#include "process/heap.h"

namespace {

// Names that differ mostly differ in this: the lists of a full block would
// otherwise compare texts some 30,000 times each.
uint8_t name_tag(const char* text)
{
    uint8_t tag = 0;
    for (; *text != 0 && *text != '='; ++text)
        tag = uint8_t(tag * 33 + uint8_t(*text));
    return tag;
}

// A copy of the length bytes at a (and a NUL) in QIB's memory.
const char* read_text(far_address a, uint16_t length)
{
    char* text = static_cast<char*>(allocate(length + 1u));
    if (text != NULL)
        far_copy_bounded(text, a, uint16_t(length + 1));
    return text;
}

}

envset* envset::create(far_address data, uint16_t size)
{
    envset* e = static_cast<envset*>(allocate(sizeof(envset)));
    if (e == NULL)
        return NULL;
    e->by_tag = static_cast<string_node**>(allocate(256 * sizeof(string_node*)));
    if (e->by_tag == NULL)
        return NULL;
    // The rest starts empty: allocate gives zero-filled memory.
    e->data = data;
    e->size = size;
    e->tail = &e->strings;
    return e;
}

int envset::read_block(const envset* like)
{
    uint16_t p;
    if (get_strings(like, p) != 1)
        return -1;
    ending = read_ending(p);
    return 1;
}

block_ending::type envset::read_ending(uint16_t p)
{
    if (p + 2u > end())
        return block_ending::entries_only;
    count = peek_word(at(p));
    if (count == 0)
        return block_ending::count_only;
    // The pathname must end within its buffer and inside the block.
    uint16_t room = uint16_t(end() - p - 2);
    uint16_t limit = room < sizeof pathname ? room : uint16_t(sizeof pathname);
    if (count != 1 || far_length(at(uint16_t(p + 2)), limit) == limit)
        return block_ending::entries_only;
    far_copy_bounded(pathname, at(uint16_t(p + 2)), sizeof pathname);
    return block_ending::count_and_pathname;
}

int envset::get_strings(const envset* like, uint16_t& after)
{
    const string_node* model = like != NULL ? like->strings : NULL;
    uint16_t p = data.offset;
    for (;;) {
        uint16_t room = uint16_t(end() - p);
        uint16_t length = far_length(at(p), room);
        if (length == room) {
            report(check::entries_past_end, data.segment);
            return -1;
        }
        if (length == 0)
            break;
        const char* text = NULL;
        if (model != NULL && far_compare(at(p), model->text, uint16_t(length + 1)) == 0)
            text = model->text;
        else if ((text = read_text(at(p), length)) == NULL) {
            report(check::no_memory_for_entries, data.segment);
            return -1;
        }
        if (set_string(text) != 1)
            return -1;
        model = model != NULL ? model->next : NULL;
        p = uint16_t(p + length + 1);
    }
    after = uint16_t(p + 1);
    return 1;
}

string_node* envset::find(const char* text, uint8_t tag)
{
    size_t n = name_length(text);
    string_node* node = by_tag[tag];
    while (node != NULL && text_compare(node->text, text, n + 1) != 0)
        node = node->same_tag;
    return node;
}

int envset::check_room_for(const char* const* keys, uint16_t n)
{
    uint16_t added = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (find(keys[i], name_tag(keys[i])) == NULL)
            ++added;
    }
    return check_room(added);
}

int envset::set_string(const char* text)
{
    uint8_t tag = name_tag(text);
    string_node* node = find(text, tag);
    if (node == NULL && (node = append(tag)) == NULL)
        return -1;
    size_t n = name_length(text);
    node->text = text[n] == '=' && text[n + 1] == 0 ? "" : text;
    return 1;
}

int envset::check_room(uint16_t added) const
{
    if (entries + added <= max_entries)
        return 1;
    report(check::too_many_entries, data.segment);
    return -1;
}

string_node* envset::append(uint8_t tag)
{
    if (check_room(1) != 1)
        return NULL;
    string_node* node = static_cast<string_node*>(allocate(sizeof(string_node)));
    if (node == NULL) {
        report(check::no_memory_for_node, data.segment);
        return NULL;
    }
    *tail = node;
    tail = &node->next;
    string_node** last = &by_tag[tag];
    node->same_tag = *last;
    *last = node;
    ++entries;
    return node;
}

void envset::sort_strings()
{
    // Blocks come back sorted, so a list is mostly in order and only its
    // new names need a place: each node out of order moves to where it
    // belongs, after the nodes equal to it.
    string_node** link = &strings;
    while (*link != NULL && (*link)->next != NULL) {
        string_node* node = (*link)->next;
        if (text_compare((*link)->text, node->text) <= 0) {
            link = &(*link)->next;
            continue;
        }
        (*link)->next = node->next;
        string_node** at = &strings;
        while (text_compare((*at)->text, node->text) <= 0)
            at = &(*at)->next;
        node->next = *at;
        *at = node;
    }
    tail = link[0] != NULL ? &(*link)->next : link;
}

int envset::put_strings()
{
    // Everything is checked before anything is written, so a block that
    // cannot take its new contents keeps its old ones whole.
    int status = lay_out(false);
    if (status == 1)
        lay_out(true);
    return status;
}

int envset::lay_out(bool write)
{
    uint16_t path = ending == block_ending::count_and_pathname ? uint16_t(text_length(pathname) + 1) : 0;
    // Bytes after the empty string that ends the entries.
    uint16_t after = ending == block_ending::entries_only ? 0 : uint16_t(2 + path);
    // Each entry leaves room for that empty string, and for a count.
    uint16_t reserve = ending == block_ending::entries_only ? 2 : 3;
    // p never passes the end: each piece is measured against the room
    // left before it is added, so no sum wraps in 16 bits.
    uint16_t p = data.offset;
    for (string_node* node = strings; node != NULL; node = node->next) {
        uint16_t length = uint16_t(text_length(node->text));
        if (length + reserve > uint16_t(end() - p)) {
            report(check::entry_does_not_fit);
            return -1;
        }
        if (length > 0) {
            if (write)
                far_copy(at(p), node->text, uint16_t(length + 1));
            p = uint16_t(p + length + 1);
        }
    }
    if (1u + after > uint16_t(end() - p)) {
        report(check::pathname_does_not_fit);
        return -1;
    }
    if (write) {
        poke_byte(at(p), 0);
        if (ending != block_ending::entries_only)
            poke_word(at(uint16_t(p + 1)), count);
        if (path != 0)
            far_copy(at(uint16_t(p + 3)), pathname, path);
    }
    return 1;
}
