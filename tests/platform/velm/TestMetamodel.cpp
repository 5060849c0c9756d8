/*
 * Builds a small metamodel of two classes, Node and Item, and implements the elements and the
 * containment list that live in it. meta() builds the metamodel on first use, and the property
 * indices given there are the ones the setters, the storage records and the property lookup work
 * with. A setter checks its argument, opens a transaction, announces the index it is about to
 * change, changes the member and commits. Changes to one end of child and parent reach the other
 * end through inverseAdd and inverseRemove. copyValue puts single property values into a storage
 * record and copyStateFromStorage brings them back, while List also logs each insertion and
 * erasure so that undoChange can reverse it.
 */
#include "TestMetamodel.hpp"

#include "tests/support/TestPackage.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace testmm {

using velm::ModelElement;
using velm::reportException;
namespace messages = velm::messages;

namespace {

class NodeBuilder : public ModelElement::Builder {
public:
    // The 6 is one above the highest Node index, 5, and equals the number createStorage passes for
    // a Node. A further property means changing both.
    explicit NodeBuilder(velm::Model const& model)
        : Builder(model, 6) {}
    velm::meta::Class const& getMetaClass() const override { return meta().node; }

protected:
    ModelElement doCreate(bool bare, boost::uuids::uuid const& uuid) override {
        // With an orchestrator already present, the element joins that unit and leaves the commit
        // to it. Otherwise the builder opens a unit of its own below and commits it only after the
        // creation has been notified.
        if (orchestrator()) {
            Node created(new Node::Impl(*this, uuid));
            if (!bare)
                created->notifyCreated();
            return created;
        }
        Orchestrator unit(*this);
        Node created(new Node::Impl(*this, uuid));
        if (!bare)
            created->notifyCreated();
        unit.commit();
        return created;
    }
};

std::unique_ptr<ModelElement::Builder> makeNodeBuilder(velm::Model const& model) {
    return std::make_unique<NodeBuilder>(model);
}

// The index passed for each property is a contract with the rest of the code: notifyModifying,
// copyValue, copyStateFromStorage and getPropertyByIndex repeat these numbers by hand. Indices
// start at 1 in each class, so label and value both have 1.
Meta build() {
    testsupport::TestPackage p(u"testmm", u"urn:velm-test/testmm");
    Meta m;
    m.package = p.package;
    m.node = p.addClass(u"Node", "testmm.Node", "7e5e0000-0000-3000-8000-000000000001");
    m.item = p.addClass(u"Item", "testmm.Item", "7e5e0000-0000-3000-8000-000000000002");
    // The two flags before the uuid derive from kind. Kinds 1 and 2 are in use here, so the first
    // flag is true throughout, and the second is false for items alone, the one property of kind
    // 2.
    auto makeProperty = [&](velm::meta::Class const& owner, std::u16string const& name, velm::ValueFlags kind,
                            bool containment, std::string const& uuid, std::size_t index,
                            velm::meta::Type const& type) {
        return p.addProperty(owner, name, kind, containment, kind != 4, kind != 2, uuid, index, type);
    };
    velm::meta::Type const string = p.registry().getType(u"String");
    m.label = makeProperty(m.node, u"label", 1, false, "7e5e0000-0000-3000-8000-000000000011", 1, string);
    m.child = makeProperty(m.node, u"child", 1, true, "7e5e0000-0000-3000-8000-000000000012", 2, m.node);
    m.parent = makeProperty(m.node, u"parent", 1, false, "7e5e0000-0000-3000-8000-000000000013", 3, m.node);
    m.items = makeProperty(m.node, u"items", 2, true, "7e5e0000-0000-3000-8000-000000000014", 4, m.item);
    m.buddy = makeProperty(m.node, u"buddy", 1, false, "7e5e0000-0000-3000-8000-000000000015", 5, m.node);
    m.value = makeProperty(m.item, u"value", 1, false, "7e5e0000-0000-3000-8000-000000000021", 1, string);
    // Pairing makes child and parent two ends of one relation. buddy stays unpaired, which is why
    // setBuddy touches no other element.
    testsupport::TestPackage::pair(m.child, m.parent);
    p.registerClass(m.node, &makeNodeBuilder);
    p.registerClass(m.item);
    p.commit();
    return m;
}

// The element a boxed reference holds.
template <class H>
void requireNotProxy(H const& impl) {
    if (impl.isProxy())
        reportException(messages::CannotModifyProxy());
}

} // namespace

// The local static is initialized once, even when several threads arrive together. Nothing that
// runs inside build() may call meta(), because entering the initialization again is undefined
// behaviour.
Meta const& meta() {
    static Meta const m = build();
    return m;
}

// --- List -----------------------------------------------------------------------------------------------

List::List(ModelElement::Impl* owner, velm::meta::Property const& property)
    : ReferenceCollection(owner, property, nullptr) {}

List::~List() = default;

velm::meta::Type List::getCollectionType() const {
    return meta().item;
}

// Only stores and logs. Announcing the change and setting the container of the element are left to
// the caller, as addTyped and inverseAdd show.
void List::basicAdd(ModelElement const& element) {
    m_entries.push_back(element);
    logChange(Undo::Insertion, m_entries.size() - 1, element);
}

void List::basicRemove(ModelElement const& element) {
    // A child is held once. The search runs from both ends at once, so that it never costs more
    // than the shift of the entries behind the position it finds.
    std::size_t front = 0;
    std::size_t back = m_entries.size();
    std::size_t position = m_entries.size();
    // Looking for d in a, b, c, d, e compares a at 0, e at 4, b at 1 and then d at 3, so position
    // becomes 3. Since front < back holds on entry, back is at least 1 and the decrement cannot
    // wrap. With one entry, both comparisons see that same entry.
    while (front < back) {
        if (m_entries[front].impl() == element.impl()) {
            position = front;
            break;
        }
        if (m_entries[--back].impl() == element.impl()) {
            position = back;
            break;
        }
        ++front;
    }
    // The size serves as the mark for not found. An absent element leaves the list as it was and
    // logs nothing.
    if (position == m_entries.size())
        return;
    logChange(Undo::Erasure, position, element);
    ModelElement::eraseHandle(m_entries, position);
}

void List::basicClear() {
    modifying();
    // Each entry is logged as an erasure at 0, as if the front were taken off again and again. For
    // a, b, c the log read backwards inserts c, then b, then a at 0, which gives a, b, c again.
    for (auto const& entry : m_entries)
        logChange(Undo::Erasure, 0, entry);
    m_entries.clear();
}

void List::basicCopyValues(velm::ReferenceCollection const* other) {
    auto const* list = dynamic_cast<List const*>(other);
    // The source is copied before anything changes, so a list may be copied onto itself. A null
    // source, or one that is no List, counts as empty. After the swap this vector keeps the old
    // entries alive until the method ends.
    std::vector<ModelElement> copy = list ? list->m_entries : std::vector<ModelElement>();
    for (auto const& entry : m_entries)
        logChange(Undo::Erasure, 0, entry);
    m_entries.swap(copy);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        logChange(Undo::Insertion, i, m_entries[i]);
}

// Applies the opposite of one logged change and logs nothing itself. An erasure may be undone at
// position == size, which appends, whereas the other two kinds need an existing entry. A position
// outside these bounds is ignored.
void List::undoChange(Undo kind, std::size_t position, ModelElement const& element) {
    if (kind == Undo::Insertion && position < m_entries.size())
        ModelElement::eraseHandle(m_entries, position);
    else if (kind == Undo::Erasure && position <= m_entries.size())
        ModelElement::insertHandle(m_entries, position, element.impl());
    else if (kind == Undo::Replacement && position < m_entries.size())
        m_entries[position] = element;
}

namespace {
// Doubles the room of a list's entries, out of the line of the entries that need none.
__attribute__((noinline)) void makeRoom(std::vector<ModelElement>& entries) {
    // Called when size equals capacity: an empty list gets room for 4 entries, a full one of 4
    // gets room for 8.
    entries.reserve(std::max<std::size_t>(4, 2 * entries.size()));
}
} // namespace

void List::add(ModelElement const& element) {
    if (!element)
        return;
    // Where the framework's one-step entry of a child serves, it takes it. The child is a top-level
    // element then, no entry of this list, so growing the entries leaves `element` in place.
    ModelElement::Impl* const child = element.impl();
    // Appends the child and hands back its position. Room is made first, so that emplace_back
    // itself does not have to reallocate.
    auto const insert = [this, child] {
        if (m_entries.size() == m_entries.capacity())
            makeRoom(m_entries);
        std::size_t const position = m_entries.size();
        m_entries.emplace_back(child);
        return position;
    };
    if (!addChild(child, insert))
        addTyped(element);
}

// Out of line, so that the one-step entry above needs no frame of its own.
__attribute__((noinline)) void List::addTyped(ModelElement const& element) {
    // Checked before the operation opens, so that a rejected element leaves the list untouched.
    checkCompatibleModel(element.impl());
    Operation operation(*this);
    modifying();
    basicAdd(element);
    // A list inside a storage record is created with a null owner; its entries are kept values and
    // get no container from it.
    if (m_owner)
        m_owner->_setContainedByThis(element.impl(), m_property);
    operation.commit();
}

// An element that is not in the list returns early, with no operation opened and no change
// announced. Otherwise the entry goes first, and then the element loses its container, both within
// one operation.
void List::remove(ModelElement const& element) {
    auto const it = std::find(m_entries.begin(), m_entries.end(), element);
    if (it == m_entries.end())
        return;
    Operation operation(*this);
    modifying();
    basicRemove(element);
    ModelElement::Impl::_basicSetUncontained(element.impl());
    operation.commit();
}

// --- handles ----------------------------------------------------------------------------------------------

Node::Node(Impl* impl)
    : ModelElement(impl) {}
// The cast is unchecked, so a Node handle must hold a Node::Impl or null.
Node::Impl* Node::get() const {
    return static_cast<Impl*>(m_impl);
}
Item::Item(Impl* impl)
    : ModelElement(impl) {}
Item::Impl* Item::get() const {
    return static_cast<Impl*>(m_impl);
}

// The handle holds the new Impl before notifyCreated runs, and the commit comes last, so creation
// and its notification fall in one transaction.
Node Node::create(velm::Model const& model, boost::uuids::uuid const& uuid) {
    auto transaction = model->beginTransaction(false);
    Node node(new Impl(model, uuid));
    node->notifyCreated();
    transaction.commit();
    return node;
}

Item Item::create(velm::Model const& model, boost::uuids::uuid const& uuid) {
    auto transaction = model->beginTransaction(false);
    Item item(new Impl(model, uuid));
    item->notifyCreated();
    transaction.commit();
    return item;
}

// --- Node
// ---------------------------------------------------------------------------------------------------

Node::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(model, uuid)
    , m_items(std::make_unique<List>(this, meta().items)) {}

Node::Impl::Impl(ModelElement::Builder& builder, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(builder, uuid)
    , m_items(std::make_unique<List>(this, meta().items)) {}

// Members are destroyed after this body, so the mark is already set while the list and the handles
// to child and buddy go away.
Node::Impl::~Impl() {
    m_refCount.store(REFCOUNT_DELETING);
}

void Node::Impl::setLabel(std::u16string const& label) {
    requireNotProxy(*this);
    if (m_label == label)
        return;
    auto transaction = m_model->beginTransaction(false);
    // Announced before the assignment, while m_label still holds the old value that copyValue
    // would read.
    notifyModifying(1);
    m_label = label;
    transaction.commit();
}

// Setting the child already held does nothing. Otherwise the old child is released first, then the
// member changes, then the new child is told of its parent. Both the old and the new child may be
// null.
void Node::Impl::setChild(Node const& child) {
    requireNotProxy(*this);
    if (m_child.impl() == child.impl())
        return;
    checkCompatibleModel(child.impl(), meta().child);
    auto transaction = m_model->beginTransaction(false);
    notifyModifying(2);
    _inverseRemoveThis(m_child.impl(), meta().parent);
    m_child = child;
    _inverseAddThis(child.impl(), meta().parent, true);
    transaction.commit();
}

// The parent is not stored but derived from the container. It is null when there is no container
// or when the element is contained through a feature other than child.
Node Node::Impl::getParent() const {
    ModelElement const c = container();
    if (!c || containmentFeature() != meta().child)
        return Node();
    return Node(static_cast<Node::Impl*>(c.impl()));
}

void Node::Impl::setParent(Node const& parent) {
    requireNotProxy(*this);
    if (getParent().impl() == parent.impl())
        return;
    // A parent that would close a containment cycle has to be refused here, before the transaction
    // and the first change.
    checkCircularContainment(parent);
    auto transaction = m_model->beginTransaction(false);
    notifyModifying(3);
    // An element has one container at a time, so the old one is left before the new one is set.
    if (!isTopLevel())
        makeUncontained();
    basicSetParent(parent);
    _inverseAddThis(parent.impl(), meta().child, true);
    transaction.commit();
}

void Node::Impl::setBuddy(Node const& buddy) {
    requireNotProxy(*this);
    if (m_buddy.impl() == buddy.impl())
        return;
    checkCompatibleModel(buddy.impl(), meta().buddy);
    auto transaction = m_model->beginTransaction(false);
    notifyModifying(5);
    m_buddy = buddy;
    transaction.commit();
}

void Node::Impl::basicSetParent(Node const& parent) {
    // The feature named is child, the containing end on the parent, while 3 is the index of parent
    // on this element. A null parent clears the container.
    basicSetContainer(parent.impl(), meta().child, 3);
}

// Contained elements go before the element itself: first the child, then the items, then the base
// class part. Null entries and proxies among the items are not destroyed, only dropped when the
// list is cleared.
void Node::Impl::doDestroy(bool first, bool second) {
    if (m_child) {
        notifyModifying(2);
        m_child->destroyRecursively(first, false, second);
        m_child = Node();
    }
    for (auto const& member : m_items->getAllValuesAndProxies())
        if (member.impl() && !member->isProxy())
            member->destroyRecursively(first, false, second);
    m_items->basicClear();
    ModelElement::Impl::doDestroy(first, second);
}

// Updates this end when the other end of a relation is set. It must not call the public setters,
// which would notify the other end in turn. A child already held is released before the new one
// takes its place, and a previous container is left before a new parent is set.
void Node::Impl::inverseAdd(ModelElement const& other, velm::meta::Property const& property) {
    auto* impl = static_cast<Node::Impl*>(other.impl());
    if (property == meta().child) {
        notifyModifying(2);
        _inverseRemoveThis(m_child.impl(), meta().parent);
        m_child = Node(impl);
    } else if (property == meta().parent) {
        notifyModifying(3);
        if (!isTopLevel())
            makeUncontained();
        basicSetParent(Node(impl));
    } else if (property == meta().buddy) {
        notifyModifying(5);
        m_buddy = Node(impl);
    } else if (property == meta().items) {
        // basicAdd does not announce the change, so it is done here.
        notifyModifying(4);
        m_items->basicAdd(other);
    } else {
        ModelElement::Impl::inverseAdd(other, property);
    }
}

// The single references are cleared without comparing them with other, so the caller must pass the
// element held at that moment.
void Node::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    if (property == meta().child) {
        notifyModifying(2);
        m_child = Node();
    } else if (property == meta().parent) {
        notifyModifying(3);
        basicSetParent(Node());
    } else if (property == meta().buddy) {
        notifyModifying(5);
        m_buddy = Node();
    } else if (property == meta().items) {
        m_items->basicRemove(other);
    } else {
        ModelElement::Impl::inverseRemove(other, property);
    }
}

// Drops child, parent and buddy without announcing a change or telling the elements at the other
// end.
void Node::Impl::basicDisassociateAll() {
    m_child = Node();
    basicSetParent(Node());
    m_buddy = Node();
    m_items->basicClear();
}

ModelElement::Impl::Storage* Node::Impl::createStorage() const {
    return new Storage(uuid(), m_model, getMetaClass(), 6);
}

void Node::Impl::copyValue(ModelElement::Impl::Storage* storage, unsigned long index) const {
    auto* record = static_cast<Storage*>(storage);
    switch (index) {
    case 1:
        record->label = m_label;
        break;
    case 2:
        record->child = m_child;
        break;
    case 3:
        record->setOldContainer(containmentFeature() ? container() : ModelElement(), containmentFeature());
        break;
    case 4:
        // An empty list leaves the record's pointer null, which saves an allocation. The copy has
        // no owner, so it serves purely as a holder of entries.
        if (!m_items->empty()) {
            record->items = std::make_unique<List>(nullptr, meta().items);
            _basicCopyValues(record->items.get(), m_items.get());
        }
        break;
    case 5:
        record->buddy = m_buddy;
        break;
    default:
        ModelElement::Impl::copyValue(storage, index);
    }
}

// Restores only the properties the record marks as changed; the other fields of the record were
// not filled. Index 3 has no branch here, because copyValue keeps the old container through
// setOldContainer and not in a field of its own.
void Node::Impl::copyStateFromStorage(ModelElement::Impl::Storage* storage) {
    auto* record = static_cast<Storage*>(storage);
    if (record->isChanged(1))
        m_label = record->label;
    if (record->isChanged(2))
        m_child = record->child;
    if (record->isChanged(5))
        m_buddy = record->buddy;
    if (record->isChanged(4))
        _basicCopyValues(m_items.get(), record->items.get());
    ModelElement::Impl::copyStateFromStorage(storage);
}

velm::meta::Property Node::Impl::getPropertyByIndex(unsigned long index) const {
    switch (index) {
    case 1:
        return meta().label;
    case 2:
        return meta().child;
    case 3:
        return meta().parent;
    case 4:
        return meta().items;
    case 5:
        return meta().buddy;
    default:
        return ModelElement::Impl::getPropertyByIndex(index);
    }
}

// --- Item
// ---------------------------------------------------------------------------------------------------

Item::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(model, uuid) {}
Item::Impl::Impl(ModelElement::Builder& builder, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(builder, uuid) {}

void Item::Impl::setValue(std::u16string const& value) {
    requireNotProxy(*this);
    if (m_value == value)
        return;
    // As a generated attribute setter: the store changes all or nothing, so inside an open
    // transaction the enclosing level undoes it and the setter opens no level of its own.
    if (m_model->isInTransaction()) {
        notifyModifying(1);
        m_value = value;
        return;
    }
    auto transaction = m_model->beginTransaction(false);
    notifyModifying(1);
    m_value = value;
    transaction.commit();
}

ModelElement::Impl::Storage* Item::Impl::createStorage() const {
    // One above the single index of Item, 1, just as Node passes 6 for five properties.
    return new Storage(uuid(), m_model, getMetaClass(), 2);
}

void Item::Impl::copyValue(ModelElement::Impl::Storage* storage, unsigned long index) const {
    if (index == 1)
        static_cast<Storage*>(storage)->value = m_value;
    else
        ModelElement::Impl::copyValue(storage, index);
}

void Item::Impl::copyStateFromStorage(ModelElement::Impl::Storage* storage) {
    auto* record = static_cast<Storage*>(storage);
    // The value is moved out, so the record cannot supply it a second time.
    if (record->isChanged(1))
        m_value = std::move(record->value);
    ModelElement::Impl::copyStateFromStorage(storage);
}

namespace {
// These three functions tell a saved value how to go back into the item, how to move into a
// storage record, and which field it belongs to. The first two move the string, so a saved value
// is used up by either one.
void restoreItemValue(ModelElement::Impl& item, std::u16string& old) {
    static_cast<Item::Impl&>(item).setValueUnrecorded(std::move(old));
}
void keepItemValue(ModelElement::Impl::Storage& record, std::u16string& old) {
    static_cast<Item::Impl::Storage&>(record).value = std::move(old);
}
void const* itemValueField(ModelElement::Impl const& item) noexcept {
    return &static_cast<Item::Impl const&>(item).getValue();
}
} // namespace

// Keeps a copy of the old value in the slot instead of a whole storage record. Only index 1 is
// handled here; the base class decides about the others.
bool Item::Impl::saveValue(unsigned long index, velm::SavedValue& slot) const {
    if (index != 1)
        return ModelElement::Impl::saveValue(index, slot);
    slot.emplace<std::u16string, &restoreItemValue, &keepItemValue, &itemValueField>(m_value);
    return true;
}

velm::meta::Property Item::Impl::getPropertyByIndex(unsigned long index) const {
    return index == 1 ? meta().value : ModelElement::Impl::getPropertyByIndex(index);
}

} // namespace testmm
