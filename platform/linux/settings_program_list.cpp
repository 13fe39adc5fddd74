/*
 * Builds the widgets of an editable list of program names and turns clicks in it into a new list.
 * Adding and removing both change a copy of names_, redraw through show() and then hand the result
 * to the changed_ callback. A show() from the owner redraws without calling back, so stored names
 * can be fed in without an echo. The signal handlers carry a bare pointer to the ProgramList, so
 * it must live as long as its widgets can send signals.
 */
#include "platform/linux/settings_program_list.h"

#include <algorithm>
#include <utility>

#include "platform/settings.h"
#include "platform/settings_texts.h"

namespace platform::gtk {
namespace {

namespace texts = platform::settings_texts;

constexpr int kListHeight = 96;
// Each remove button carries its program's name under this key; show() sets it and onRemove reads
// it.
constexpr const char* kNameKey = "zb-program-name";

// Fits mirror() to the callback type GTK wants; the two call each other down the widget tree.
void mirrorOne(GtkWidget* widget, gpointer) {
    mirror(widget);
}

GtkWidget* leftAlignedLabel(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);  // the start: the right, right to left
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    return label;
}

}  // namespace

void mirror(GtkWidget* widget) {
    gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
    // forall, unlike foreach, also visits a container's internal children, such as a scrolled
    // window's scroll bars.
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), mirrorOne, nullptr);
}

ProgramList::ProgramList(Changed changed) : changed_(std::move(changed)) {
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_pack_start(GTK_BOX(box_), leftAlignedLabel(texts::kWhileRunning), FALSE, FALSE, 0);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), kListHeight);
    // A stop of its own in the Tab order would show no focus: the rows' buttons take it.
    gtk_widget_set_can_focus(scroller, FALSE);
    rows_ = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(rows_), GTK_SELECTION_NONE);
    // Nothing to choose in the list itself: Tab goes from one remove button to the next.
    gtk_widget_set_can_focus(rows_, FALSE);
    gtk_container_add(GTK_CONTAINER(scroller), rows_);
    gtk_box_pack_start(GTK_BOX(box_), scroller, TRUE, TRUE, 0);

    GtkWidget* adding = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    entry_ = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), texts::kProgramPlaceholder);
    gtk_entry_set_max_length(GTK_ENTRY(entry_), int(settings::kLongestProgramName));
    g_signal_connect(entry_, "activate", G_CALLBACK(onAdd), this);
    GtkWidget* addButton = gtk_button_new_with_label(texts::kAddProgram);
    g_signal_connect(addButton, "clicked", G_CALLBACK(onAdd), this);
    gtk_box_pack_start(GTK_BOX(adding), entry_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(adding), addButton, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box_), adding, FALSE, FALSE, 0);

    GtkWidget* hint = leftAlignedLabel(texts::kProgramsHint);
    gtk_style_context_add_class(gtk_widget_get_style_context(hint), GTK_STYLE_CLASS_DIM_LABEL);
    gtk_box_pack_start(GTK_BOX(box_), hint, FALSE, FALSE, 0);
}

void ProgramList::show(const std::vector<std::string>& names) {
    // shown_ tells "nothing shown yet" from "an empty list is shown". Leaving equal rows alone
    // also keeps the keyboard focus on a remove button when the owner shows the same names again.
    if (shown_ && names == names_) return;
    shown_ = true;
    names_ = names;
    // The returned list is a copy, so rows can be destroyed while walking it; it must then be
    // freed itself.
    GList* children = gtk_container_get_children(GTK_CONTAINER(rows_));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    for (const auto& name : names_) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(row), 3);
        GtkWidget* label = gtk_label_new(name.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        // Without this a long name would set the least width of the list, which has no horizontal
        // scrolling.
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        GtkWidget* button = gtk_button_new_with_label(texts::kRemoveProgram);
        // The button owns this duplicate and frees it when destroyed, so it does not depend on
        // names_, which the next show() replaces.
        g_object_set_data_full(G_OBJECT(button), kNameKey, g_strdup(name.c_str()), g_free);
        g_signal_connect(button, "clicked", G_CALLBACK(onRemove), this);
        gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
        gtk_list_box_insert(GTK_LIST_BOX(rows_), row, -1);
        // The list box wraps a plain widget in a row of its own on insertion; that wrapper is what
        // takes focus and activation.
        GtkWidget* listRow = gtk_widget_get_parent(row);
        gtk_widget_set_can_focus(listRow, FALSE);
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(listRow), FALSE);
    }
    // Rows made now missed any earlier mirroring of the window, and new widgets start hidden, so
    // both steps are repeated at each rebuild.
    mirror(rows_);
    gtk_widget_show_all(rows_);
}

void ProgramList::add() {
    std::vector<std::string> names = names_;
    names.push_back(gtk_entry_get_text(GTK_ENTRY(entry_)));
    // The whole list is put through the settings' rules, not just the new name, so the comparison
    // below sees what would really be kept.
    names = settings::programNames(names);
    gtk_entry_set_text(GTK_ENTRY(entry_), "");
    // Nothing new (white space, a repeat, a full list): the list stays as it is.
    if (names == names_) return;
    // names_ is updated before the callback, so if that leads back to show() with the same names,
    // it returns at once.
    show(names);
    changed_(names_);
}

void ProgramList::remove(const std::string& name) {
    std::vector<std::string> names = names_;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    show(names);
    changed_(names_);
}

void ProgramList::onAdd(GtkWidget*, gpointer self) {
    static_cast<ProgramList*>(self)->add();
}

void ProgramList::onRemove(GtkWidget* button, gpointer self) {
    // A copy: the button goes with the rows.
    const std::string name = static_cast<const char*>(g_object_get_data(G_OBJECT(button), kNameKey));
    static_cast<ProgramList*>(self)->remove(name);
}

}  // namespace platform::gtk
