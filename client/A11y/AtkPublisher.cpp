/*
 * Keeps one ATK object per node of the published tree and tells the accessibility bus what
 * changed. publish compares the new tree with the last one, brings the objects up to date, emits
 * the events and only then releases objects whose nodes are gone. A second thread watches the
 * descriptors GLib polled last and wakes the frame loop, whose pump call then dispatches the bus's
 * requests. The root object, the poll function and the bridge belong to the process, so start
 * admits one running publisher at a time, and stop undoes its steps in a fixed order.
 */
#include "A11y/AtkPublisher.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "A11y/AccessChanges.h"

namespace ROZUdeduz::A11y {

namespace {

// ---- the objects: one AtkObject per node; the C++ side of each lives in its `data`.

struct ObjectData {
    Node node;  // the node as published, without its children
    // Plain pointers without a reference: Impl::objects owns the children, so this list is cleared
    // before they are released.
    std::vector<AtkObject*> children;
    int index = 0;
};

// The parent struct comes first, so a pointer to this is also a valid AtkObject pointer. GObject
// allocates the memory and runs no C++ constructors, which is why the C++ members sit behind a
// pointer.
struct OrbitraAccessible {
    AtkObject parent;
    ObjectData* data;
};
struct OrbitraAccessibleClass {
    AtkObjectClass parent;
};

GType accessibleType();
GType textAccessibleType();

// Valid only for objects of the two types registered here; the cast does not check.
ObjectData* dataOf(gpointer object) { return reinterpret_cast<OrbitraAccessible*>(object)->data; }

gpointer accessibleParentClass = nullptr;

// GObject runs a base type's instance init for derived types too, so text objects get their data
// here as well.
void accessibleInit(GTypeInstance* instance, gpointer) { reinterpret_cast<OrbitraAccessible*>(instance)->data = new ObjectData(); }

// Deletes the C++ side first, then chains up so that AtkObject can release its own fields.
void accessibleFinalize(GObject* object) {
    delete dataOf(object);
    reinterpret_cast<OrbitraAccessible*>(object)->data = nullptr;
    G_OBJECT_CLASS(accessibleParentClass)->finalize(object);
}

gint nChildren(AtkObject* object) { return static_cast<gint>(dataOf(object)->children.size()); }

// The caller gets a new reference and releases it. An index out of range gives null.
AtkObject* refChild(AtkObject* object, gint i) {
    const auto& children = dataOf(object)->children;
    if (i < 0 || static_cast<std::size_t>(i) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(i)]));
}

gint indexInParent(AtkObject* object) { return dataOf(object)->index; }

// Builds a new set for each request, which the caller owns. Visible and showing are set for every
// object, since the tree holds only what is on the screen.
AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    const uint32_t s = dataOf(object)->node.states;
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
    // ENABLED stands for two ATK states and so has two rows; publish sends both events when that
    // bit changes.
    const std::pair<uint32_t, AtkStateType> table[] = {
        {FOCUSABLE, ATK_STATE_FOCUSABLE},
        {FOCUSED, ATK_STATE_FOCUSED},
        {EDITABLE, ATK_STATE_EDITABLE},
        {SINGLE_LINE, ATK_STATE_SINGLE_LINE},
        {MULTI_LINE, ATK_STATE_MULTI_LINE},
        {READ_ONLY, ATK_STATE_READ_ONLY},
        {ENABLED, ATK_STATE_ENABLED},
        {ENABLED, ATK_STATE_SENSITIVE},
        {BUSY, ATK_STATE_BUSY},
        {MODAL, ATK_STATE_MODAL},
        {ACTIVE, ATK_STATE_ACTIVE},
    };
    for (const auto& [bit, state] : table) {
        if (s & bit) atk_state_set_add_state(set, state);
    }
    return set;
}

void accessibleClassInit(gpointer klass, gpointer) {
    // The text type registers no class init of its own, so this runs for the base type only. Run
    // for the derived type, it would store this very class as the parent, and finalize would call
    // itself without end.
    accessibleParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = accessibleFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = nChildren;
    atk->ref_child = refChild;
    atk->get_index_in_parent = indexInParent;
    atk->ref_state_set = refStateSet;
}

// ---- AtkText over the node's UTF-8 text; offsets count characters.

const std::string& textOf(AtkText* text) { return dataOf(text)->node.text; }

glong length(const std::string& s) { return g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())); }

// Returns a new string for the characters from start up to end, which the caller frees with
// g_free. In "héllo", 1 to 3 is "él", bytes 1 to 4.
gchar* slice(const std::string& s, gint start, gint end) {
    const glong n = length(s);
    // A negative end means the end of the text. It is settled before start, because clamp needs an
    // upper bound that is not below 0.
    if (end < 0 || end > n) end = static_cast<gint>(n);
    start = std::clamp<gint>(start, 0, end);
    const gchar* from = g_utf8_offset_to_pointer(s.c_str(), start);
    const gchar* to = g_utf8_offset_to_pointer(s.c_str(), end);
    return g_strndup(from, static_cast<gsize>(to - from));
}

gchar* getText(AtkText* text, gint start, gint end) { return slice(textOf(text), start, end); }
gint getCharacterCount(AtkText* text) { return static_cast<gint>(length(textOf(text))); }
// A node without a caret stores -1, which is reported as 0.
gint getCaretOffset(AtkText* text) { return std::max(dataOf(text)->node.caret, 0); }
gunichar getCharacterAt(AtkText* text, gint offset) {
    const std::string& s = textOf(text);
    // The pointer arithmetic below does no bounds check, so an offset outside the text returns 0
    // here.
    if (offset < 0 || offset >= length(s)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

// The character, word, or line (sentences and paragraphs are lines here) around `offset`.
gchar* getStringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* startOut, gint* endOut) {
    const std::string& s = textOf(text);
    // Decoded into an array so that the loops below can look at neighbours in both directions by
    // character index.
    std::vector<gunichar> chars;
    for (const gchar* p = s.c_str(); *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
    const gint n = static_cast<gint>(chars.size());
    // An offset equal to the length is kept: it is where the caret stands after the last
    // character. A character request there gives an empty string, while word and line requests
    // still reach back.
    offset = std::clamp<gint>(offset, 0, n);
    gint start = offset, end = offset;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        end = std::min(offset + 1, n);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // A word takes the blanks after it, but no line feed. In "say hi there", offset 4 gives 4
        // to 7, "hi "; offset 3, the blank, gives 0 to 4, "say ", so each offset falls in one
        // word.
        auto blank = [&](gint i) { return g_unichar_isspace(chars[static_cast<std::size_t>(i)]); };
        while (start > 0 && !blank(start - 1)) --start;
        while (end < n && !blank(end)) ++end;
        while (end < n && blank(end) && chars[static_cast<std::size_t>(end)] != '\n') ++end;
    } else {
        while (start > 0 && chars[static_cast<std::size_t>(start - 1)] != '\n') --start;
        while (end < n && chars[static_cast<std::size_t>(end)] != '\n') ++end;
        if (end < n) ++end;  // the line break belongs to its line
    }
    // Either output pointer may be null.
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return slice(s, start, end);
}

gint getNSelections(AtkText*) { return 0; }
// Nothing is ever selected, so both offsets are 0 and no string is returned.
gchar* getSelection(AtkText*, gint, gint* start, gint* end) {
    if (start) *start = 0;
    if (end) *end = 0;
    return nullptr;
}

// Only reading functions are installed, so a reader can follow the text and the caret but cannot
// move the caret or select.
void textInterfaceInit(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = getText;
    text->get_character_count = getCharacterCount;
    text->get_caret_offset = getCaretOffset;
    text->get_character_at_offset = getCharacterAt;
    text->get_string_at_offset = getStringAt;
    text->get_n_selections = getNSelections;
    text->get_selection = getSelection;
}

GType accessibleType() {
    static GType type = 0;
    // A type name can be registered once per process, so the id is kept in the static; 0 means not
    // registered yet.
    if (!type) {
        GTypeInfo info{};
        info.class_size = sizeof(OrbitraAccessibleClass);
        info.class_init = accessibleClassInit;
        info.instance_size = sizeof(OrbitraAccessible);
        info.instance_init = accessibleInit;
        type = g_type_register_static(ATK_TYPE_OBJECT, "OrbitraAccessible", &info, GTypeFlags{});
    }
    return type;
}

GType textAccessibleType() {
    static GType type = 0;
    if (!type) {
        GTypeInfo info{};
        // The sizes repeat the base type's, as this type adds no fields. It differs only in
        // offering AtkText.
        info.class_size = sizeof(OrbitraAccessibleClass);
        info.instance_size = sizeof(OrbitraAccessible);
        type = g_type_register_static(accessibleType(), "OrbitraTextAccessible", &info, GTypeFlags{});
        GInterfaceInfo text{};
        text.interface_init = textInterfaceInit;
        g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
    }
    return type;
}

// ---- the root and the AtkUtil that names it.

AtkObject* rootObject = nullptr;  // the application; lives for the rest of the process once made

AtkObject* getRoot() { return rootObject; }
const gchar* toolkitName() { return "Orbitra"; }
const gchar* toolkitVersion() { return atk_get_version(); }

// The bridge asks ATK's own AtkUtil class for the root: its functions are set once, here.
void installUtil() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = getRoot;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    // The class reference is kept: the functions must stay for the life of the process.
}

AtkRole atkRole(Role role) {
    switch (role) {
        case Role::Application: return ATK_ROLE_APPLICATION;
        case Role::Frame: return ATK_ROLE_FRAME;
        // The client's windows lie inside its one desktop frame, hence the role of an internal
        // frame.
        case Role::Window: return ATK_ROLE_INTERNAL_FRAME;
        case Role::Dialog: return ATK_ROLE_DIALOG;
        case Role::Label: return ATK_ROLE_LABEL;
        case Role::Entry: return ATK_ROLE_ENTRY;
        case Role::Password: return ATK_ROLE_PASSWORD_TEXT;
        case Role::Button: return ATK_ROLE_PUSH_BUTTON;
        case Role::Log: return ATK_ROLE_LOG;
    }
    return ATK_ROLE_UNKNOWN;
}

// Decides the GObject type at creation. That type cannot change afterwards, which is one reason
// why a node with a new role needs a new object.
bool hasText(Role role) { return role == Role::Label || role == Role::Entry || role == Role::Password || role == Role::Log; }

AtkStateType atkState(uint32_t bit) {
    switch (bit) {
        case FOCUSABLE: return ATK_STATE_FOCUSABLE;
        case FOCUSED: return ATK_STATE_FOCUSED;
        case EDITABLE: return ATK_STATE_EDITABLE;
        case SINGLE_LINE: return ATK_STATE_SINGLE_LINE;
        case MULTI_LINE: return ATK_STATE_MULTI_LINE;
        case READ_ONLY: return ATK_STATE_READ_ONLY;
        case ENABLED: return ATK_STATE_ENABLED;
        case BUSY: return ATK_STATE_BUSY;
        case MODAL: return ATK_STATE_MODAL;
        case ACTIVE: return ATK_STATE_ACTIVE;
        // An unknown bit gives the invalid state, which publish does not send.
        default: return ATK_STATE_INVALID;
    }
}

// ---- waking the frame loop while it sleeps: the descriptors GLib polled last, watched by a thread.

class BusWatch {
public:
    // The thread starts in the body, after every member has been constructed, since run uses the
    // mutex, the condition and the descriptor at once. If eventfd fails, stopFd_ is -1, which poll
    // ignores.
    explicit BusWatch(std::function<void()> wake) : wake_(std::move(wake)), stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { run(); });
    }
    ~BusWatch() {
        {
            // Setting the flag under the mutex keeps the watcher from missing it between testing
            // the condition and going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The watcher can be blocked in two places: the write ends its poll, the notification ends
        // its wait for an iteration. The descriptor is closed only after the join, because the
        // thread polls it until then.
        const uint64_t one = 1;
        if (stopFd_ >= 0 && write(stopFd_, &one, sizeof one) < 0) {
            // The watcher still ends: its poll times out within WATCH_REFRESH_MS.
        }
        changed_.notify_all();
        thread_.join();
        if (stopFd_ >= 0) close(stopFd_);
    }
    // The main thread polled these (from GLib's poll function).
    void polled(const GPollFD* fds, guint n) {
        // The descriptors are copied, because GLib's array need not outlive the call and the
        // watcher reads them from its own thread.
        std::lock_guard lock(mutex_);
        fds_.clear();
        for (guint i = 0; i < n; ++i) fds_.push_back(pollfd{fds[i].fd, static_cast<short>(fds[i].events), 0});
        // The new number tells a watcher that has just woken the loop that the main thread has
        // come round again.
        ++generation_;
        changed_.notify_all();
    }

private:
    static constexpr int WATCH_REFRESH_MS = 1000;  // the descriptors are read again at least this often
    void run() {
        uint64_t seen = 0;
        bool waitForIteration = false;
        std::vector<pollfd> set;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // After a wake, the ready descriptor stays ready until the main thread has
                // dispatched it: wait for that instead of polling it again.
                changed_.wait(lock, [&] { return stopping_ || !waitForIteration || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
                // The set is a fresh copy in each round, so the stop descriptor appended below
                // does not pile up.
                set = fds_;
            }
            waitForIteration = false;
            // It goes in last, so set.back() is the stop descriptor whatever the number of the
            // others.
            set.push_back(pollfd{stopFd_, POLLIN, 0});
            const int ready = poll(set.data(), set.size(), WATCH_REFRESH_MS);
            // A timeout, a failed poll and the stop signal all lead back to the top, where
            // stopping_ is tested and the descriptors are read again. waitForIteration is false by
            // then, so the wait there does not block.
            if (ready <= 0 || set.back().revents != 0) continue;
            // Called on the watcher's thread and without the mutex, so the main thread can enter
            // polled while the callback still runs.
            wake_();
            waitForIteration = true;
        }
    }

    std::function<void()> wake_;
    int stopFd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<pollfd> fds_;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// A borrowed pointer: stop sets it to null before the watch is destroyed, so the poll function
// cannot reach a dead one.
BusWatch* activeWatch = nullptr;  // main thread: the running publisher's watch, for the poll function

// Hands the descriptors to the watch, then polls as GLib would by itself, with the same timeout
// and result.
gint watchingPoll(GPollFD* fds, guint n, gint timeout) {
    if (activeWatch) activeWatch->polled(fds, n);
    return g_poll(fds, n, timeout);
}

bool bridgeRunning = false;  // one publisher at a time: the bridge is the process's

}  // namespace

struct AtkPublisher::Impl {
    std::function<void()> wake;
    std::unique_ptr<BusWatch> watch;
    bool running = false;
    Node published;                             // empty key: nothing published yet
    std::map<std::string, AtkObject*> objects;  // one reference each

    // Finds or makes the object for a node, updates it and does the same for the children. The
    // returned pointer is borrowed; the reference stays in `objects`.
    AtkObject* objectFor(const Node& node, AtkObject* parent, int index) {
        auto it = objects.find(node.key);
        if (it != objects.end() && dataOf(it->second)->node.role != node.role) {
            // A key that changed role gets a new object (the old one is released with the others gone).
            it = objects.end();
        }
        AtkObject* object = nullptr;
        if (it == objects.end()) {
            object = ATK_OBJECT(g_object_new(hasText(node.role) ? textAccessibleType() : accessibleType(), nullptr));
            atk_object_initialize(object, nullptr);
            const auto old = objects.find(node.key);
            if (old != objects.end()) {
                // The replaced object is kept until publish has sent its events, then declared
                // defunct and released with the others.
                retired.push_back(old->second);
                old->second = object;
            } else {
                objects.emplace(node.key, object);
            }
        } else {
            object = it->second;
        }
        ObjectData& data = *dataOf(object);
        data.index = index;
        // The parent, role and name are set only when they differ, because ATK's setters notify
        // their listeners, and an unchanged value would cost a message on every publish.
        if (atk_object_get_parent(object) != parent) atk_object_set_parent(object, parent);
        if (atk_object_get_role(object) != atkRole(node.role)) atk_object_set_role(object, atkRole(node.role));
        const char* name = atk_object_get_name(object);
        // The data is replaced before the name is set, so a listener that asks back during the
        // name's notification finds the new node.
        data.node = node;
        // The child objects hold the children's nodes, so keeping them here too would store each
        // subtree again at every level above it.
        data.node.children.clear();
        if (!name || node.name != name) atk_object_set_name(object, node.name.c_str());
        data.children.clear();
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            data.children.push_back(objectFor(node.children[i], object, static_cast<int>(i)));
        }
        return object;
    }

    // Collects the keys of the whole tree; publish uses them to tell which objects are still
    // wanted.
    static void keysOf(const Node& node, std::set<std::string>& out) {
        out.insert(node.key);
        for (const Node& child : node.children) keysOf(child, out);
    }

    AtkObject* find(const std::string& key) const {
        const auto it = objects.find(key);
        return it == objects.end() ? nullptr : it->second;
    }

    // Objects taken out of `objects` together with their reference. publish empties the list
    // before it returns.
    std::vector<AtkObject*> retired;

    // ATK here has no announcement signal: an announcement is a notification that shows itself
    // with the text as its name, which screen readers speak wherever the focus is. It belongs to
    // the frame without being one of its children, so the tree as read stays the one published.
    // A few notifications take turns: a reader that falls behind drops repeated events of one
    // object, and rows announced in quick succession must each be heard.
    static constexpr std::size_t NOTICES = 4;
    AtkObject* notices[NOTICES] = {};
    std::size_t nextNotice = 0;

    void announce(AtkObject* frame, const std::string& text) {
        // The slots are used in a ring: with four notices the fifth announcement reuses the first
        // object. Each is made when its turn first comes.
        AtkObject*& notice = notices[nextNotice];
        nextNotice = (nextNotice + 1) % NOTICES;
        if (!notice) {
            notice = ATK_OBJECT(g_object_new(accessibleType(), nullptr));
            atk_object_initialize(notice, nullptr);
            atk_object_set_role(notice, ATK_ROLE_NOTIFICATION);
            dataOf(notice)->node.role = Role::Label;
            dataOf(notice)->node.states = ENABLED;
            // No child list contains the notice, so it reports -1 as its index in the parent.
            dataOf(notice)->index = -1;
        }
        if (atk_object_get_parent(notice) != frame) atk_object_set_parent(notice, frame);
        // The name is in place before the showing event goes out, since the event carries no text
        // and a reader fetches the name from the object.
        dataOf(notice)->node.name = text;
        atk_object_set_name(notice, text.c_str());
        atk_object_notify_state_change(notice, ATK_STATE_SHOWING, TRUE);
    }
};

AtkPublisher::AtkPublisher(std::function<void()> wake) : impl_(std::make_unique<Impl>()) { impl_->wake = std::move(wake); }

// Stopping here takes the bridge down and ends the watcher thread if the owner has not done so;
// after an earlier stop it does nothing.
AtkPublisher::~AtkPublisher() { stop(); }

bool AtkPublisher::start(std::string& problem) {
    if (impl_->running) return true;
    if (bridgeRunning) {
        problem = "another publisher runs";
        return false;
    }
    // The AtkUtil functions and the root come before the bridge's init, because the bridge asks
    // for the root while it starts.
    installUtil();
    // stop leaves the root alive, so a later start finds it here and reuses it.
    if (!rootObject) {
        rootObject = ATK_OBJECT(g_object_new(accessibleType(), nullptr));
        atk_object_initialize(rootObject, nullptr);
        atk_object_set_role(rootObject, ATK_ROLE_APPLICATION);
        atk_object_set_name(rootObject, "Orbitra");
        dataOf(rootObject)->node.role = Role::Application;
        dataOf(rootObject)->node.name = "Orbitra";
    }
    // On failure nothing below has been set up: `running` stays false, and a later call may try
    // again.
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        problem = "the accessibility bridge could not start";
        return false;
    }
    impl_->watch = std::make_unique<BusWatch>(impl_->wake);
    // Set before the poll function is installed, so the first iteration already passes its
    // descriptors to the watch.
    activeWatch = impl_->watch.get();
    g_main_context_set_poll_func(g_main_context_default(), watchingPoll);
    impl_->running = true;
    bridgeRunning = true;
    return true;
}

bool AtkPublisher::running() const { return impl_->running; }

const Node& AtkPublisher::published() const { return impl_->published; }

void AtkPublisher::publish(const Node& tree) {
    if (!impl_->running) return;
    Impl& im = *impl_;
    // The first tree has nothing to be compared with. Its arrival is told by the frameIsNew branch
    // below instead of by a list of changes.
    const bool first = im.published.key.empty();
    const std::vector<Change> changes = first ? std::vector<Change>{} : changesBetween(im.published, tree);

    // All objects take on the new tree before any event is sent, so a listener that queries one
    // during an event sees the new state throughout.
    AtkObject* frame = im.objectFor(tree, rootObject, 0);
    ObjectData& root = *dataOf(rootObject);
    // True for the first tree after a start, when the root has no children, and whenever the frame
    // had to be given another object.
    const bool frameIsNew = root.children.empty() || root.children.front() != frame;
    root.children.assign(1, frame);

    for (const Change& c : changes) {
        AtkObject* object = im.find(c.key);
        if (!object) continue;
        switch (c.kind) {
            case Change::Kind::ChildAdded:
            case Change::Kind::ChildRemoved: {
                // A removed child is still found here, because the objects are pruned only after
                // this loop.
                AtkObject* child = im.find(c.child);
                if (!child) break;
                g_signal_emit_by_name(object, c.kind == Change::Kind::ChildAdded ? "children-changed::add" : "children-changed::remove",
                                      static_cast<guint>(c.index), child);
                break;
            }
            case Change::Kind::NameChanged: break;  // atk_object_set_name has told the bridge
            case Change::Kind::StateChanged: {
                const AtkStateType state = atkState(c.state);
                if (state != ATK_STATE_INVALID) atk_object_notify_state_change(object, state, c.on);
                // The same pair as in refStateSet: enabled and sensitive change together.
                if (c.state == ENABLED) atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, c.on);
                break;
            }
            case Change::Kind::TextInserted:
            case Change::Kind::TextRemoved:
                // The event carries the text itself along with its offset and length in
                // characters. For a removal this is the only source, since the node already holds
                // the new text.
                g_signal_emit_by_name(object, c.kind == Change::Kind::TextInserted ? "text-insert::system" : "text-remove::system", c.index,
                                      static_cast<gint>(characterCount(c.text)), c.text.c_str());
                break;
            case Change::Kind::CaretMoved: g_signal_emit_by_name(object, "text-caret-moved", c.index); break;
            case Change::Kind::Focus: atk_object_notify_state_change(object, ATK_STATE_FOCUSED, c.on); break;
            case Change::Kind::Announcement: im.announce(frame, c.text); break;
            case Change::Kind::ScreenChanged:
                // The window is presented again under its new name, as when it is brought forward.
                atk_object_notify_state_change(object, ATK_STATE_ACTIVE, TRUE);
                break;
        }
    }
    if (frameIsNew) {
        g_signal_emit_by_name(rootObject, "children-changed::add", 0u, frame);
        // On the first publish there are no Focus changes, so the focused node is announced here;
        // without this a reader would not know where the keyboard is.
        if (const Node* focused = tree.focused()) {
            if (AtkObject* object = im.find(focused->key)) atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
        }
    }

    // The objects no longer in the tree are gone for good.
    std::set<std::string> live;
    // Objects whose key is not in the new tree move to `retired`; erase returns the next iterator,
    // so the walk goes on safely past the removed entry.
    Impl::keysOf(tree, live);
    for (auto it = im.objects.begin(); it != im.objects.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        im.retired.push_back(it->second);
        it = im.objects.erase(it);
    }
    for (AtkObject* gone : im.retired) {
        // The child pointers are borrowed and some may be released in this same loop, so the list
        // is emptied before the defunct event can lead a listener to them.
        dataOf(gone)->children.clear();
        atk_object_notify_state_change(gone, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(gone);
    }
    im.retired.clear();
    // Stored last, as the changes above needed the old tree. Its non-empty key makes the next call
    // a comparison.
    im.published = tree;
}

int AtkPublisher::pump() {
    if (!impl_->running) return 0;
    // Bounded: a bus that keeps sending is served again at the next frame.
    constexpr int MOST_DISPATCHES_PER_PUMP = 64;
    // The iterations run on GLib's default context without blocking, and each poll passes through
    // watchingPoll, which also lets a waiting watcher resume. The result is the number of
    // iterations that dispatched something.
    int dispatched = 0;
    while (dispatched < MOST_DISPATCHES_PER_PUMP && g_main_context_iteration(nullptr, FALSE)) ++dispatched;
    return dispatched;
}

void AtkPublisher::stop() {
    if (!impl_->running) return;
    Impl& im = *impl_;
    // The frame's removal is sent while the bridge still listens, so this comes before the
    // cleanup. The root itself is kept.
    if (rootObject) {
        ObjectData& root = *dataOf(rootObject);
        if (!root.children.empty()) {
            g_signal_emit_by_name(rootObject, "children-changed::remove", 0u, root.children.front());
            root.children.clear();
        }
    }
    atk_bridge_adaptor_cleanup();
    // Null brings back GLib's own poll. With that done and activeWatch cleared, destroying the
    // watch, which joins its thread, leaves no path to it.
    g_main_context_set_poll_func(g_main_context_default(), nullptr);
    activeWatch = nullptr;
    im.watch.reset();
    // The objects are released only after the bridge has gone, so it does not meet half-released
    // ones. Child lists are cleared first, because map order may release a child before its
    // parent.
    for (auto& [key, object] : im.objects) {
        dataOf(object)->children.clear();
        g_object_unref(object);
    }
    im.objects.clear();
    for (AtkObject*& notice : im.notices) {
        if (notice) g_object_unref(notice);
        // Null makes announce create a new object for this slot after the next start.
        notice = nullptr;
    }
    // The empty key makes the next publish a first one again, with the whole tree presented as
    // new.
    im.published = Node{};
    im.running = false;
    bridgeRunning = false;
}

}  // namespace ROZUdeduz::A11y
