/*
 * Edits the element tree of a template. A parent owns its children, and each child points back
 * with a plain pointer that insertChild and takeChild keep in step. Edits leave marks on
 * attributes and nodes; isModified gathers them over the subtree, while the writer uses the
 * attribute marks to choose between stored and newly encoded bytes.
 */
#include "fr3node.h"

#include "fr3tokenizer.h"

namespace report {

bool Fr3Attribute::isUtf8Only() const
{
    return name.endsWith(".UTF8") || name.endsWith(".UTF8W")
        || name.toUpper().endsWith(".UTF8") || name.toUpper().endsWith(".UTF8W");
}

Fr3Node::Fr3Node(const QString& tag) : tag_(tag), rawTag_(tag.toUtf8()) {}
Fr3Node::~Fr3Node() = default;

// Two full passes let an exact match win over an earlier one that differs in case: with "name" and
// "Name" stored, looking up "Name" gives 1. Among equals the first wins.
int Fr3Node::indexOf(QStringView name) const
{
    for (size_t i = 0; i < attrs_.size(); ++i)
        if (QLatin1StringView(attrs_[i].name) == name)
            return int(i);
    for (size_t i = 0; i < attrs_.size(); ++i)
        if (QLatin1StringView(attrs_[i].name).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The fallback stands in only for a missing attribute; one that is present but empty returns its
// empty value.
QString Fr3Node::value(QStringView name, const QString& fallback) const
{
    const int i = indexOf(name);
    return i < 0 ? fallback : attrs_[size_t(i)].value;
}

void Fr3Node::setValue(const QString& name, const QString& value)
{
    const int i = indexOf(name);
    if (i >= 0) {
        Fr3Attribute& a = attrs_[size_t(i)];
        if (a.value == value)
            return;
        a.value = value;
        // Back to what the file holds (an undo): write the file's own bytes again.
        a.dirty = !(a.loaded && Fr3Tokenizer::decodeValue(a.raw, a.isUtf8Only()) == value);
        return;
    }
    Fr3Attribute a;
    // Names are stored as Latin-1, so characters beyond it would be lost.
    a.name = name.toLatin1();
    a.value = value;
    a.dirty = true;  // lead/assign null: written in the usual form
    attrs_.push_back(std::move(a));
}

bool Fr3Node::removeAttribute(QStringView name)
{
    const int i = indexOf(name);
    if (i < 0)
        return false;
    attrs_.erase(attrs_.begin() + i);
    // This mark is not taken back, so adding the same attribute again still leaves the node
    // modified.
    attrsRemoved_ = true;
    return true;
}

int Fr3Node::indexOfChild(const Fr3Node* n) const
{
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == n)
            return int(i);
    return -1;
}

Fr3Node* Fr3Node::firstChild(QStringView tag) const
{
    for (const auto& c : children_)
        if (c->tag_.compare(tag, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

Fr3Node* Fr3Node::addChild(const QString& tag, int index)
{
    return insertChild(std::make_unique<Fr3Node>(tag), index);
}

// Takes ownership and returns a plain pointer that stays valid while the node lives. A negative
// index, or one past the end, appends.
Fr3Node* Fr3Node::insertChild(std::unique_ptr<Fr3Node> node, int index)
{
    if (!node)
        return nullptr;
    Fr3Node* raw = node.get();
    raw->parent_ = this;
    if (index < 0 || index > int(children_.size()))
        children_.push_back(std::move(node));
    else
        children_.insert(children_.begin() + index, std::move(node));
    structureChanged_ = true;
    return raw;
}

// Ownership passes to the caller, and dropping the result deletes the whole subtree, which is how
// removeChild works. A node that is not a direct child gives null.
std::unique_ptr<Fr3Node> Fr3Node::takeChild(Fr3Node* node)
{
    const int i = indexOfChild(node);
    if (i < 0)
        return nullptr;
    std::unique_ptr<Fr3Node> out = std::move(children_[size_t(i)]);
    children_.erase(children_.begin() + i);
    out->parent_ = nullptr;
    structureChanged_ = true;
    return out;
}

std::unique_ptr<Fr3Node> Fr3Node::clone() const
{
    auto n = std::make_unique<Fr3Node>(tag_);
    n->rawTag_ = rawTag_;
    for (const Fr3Attribute& a : attrs_) {
        Fr3Attribute c;
        c.name = a.name;
        c.value = a.value;
        // The copy has no raw bytes, so it must be dirty or the writer would put out an empty
        // value.
        c.dirty = true;
        n->attrs_.push_back(std::move(c));
    }
    for (const auto& ch : children_)
        n->insertChild(ch->clone());
    n->structureChanged_ = true;
    return n;
}

bool Fr3Node::isModified() const
{
    // A node built in code has no loaded form to match, so it always counts as modified.
    if (structureChanged_ || attrsRemoved_ || !loaded_)
        return true;
    for (const Fr3Attribute& a : attrs_)
        if (a.dirty)
            return true;
    for (const auto& c : children_)
        if (c->isModified())
            return true;
    return false;
}

} // namespace report
