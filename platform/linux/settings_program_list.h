#pragma once
// The settings window's list of programs: the names, each with a button that removes it, and
// an entry with a button that adds one (Enter adds too). It keeps no preference itself: it
// shows the names it is given and tells what the person made of them.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::gtk {

class ProgramList {
public:
    using Changed = std::function<void(const std::vector<std::string>& names)>;

    explicit ProgramList(Changed changed);
    ProgramList(const ProgramList&) = delete;
    ProgramList& operator=(const ProgramList&) = delete;

    // Owned by the container it is packed into.
    GtkWidget* widget() const { return box_; }
    // Shows `names`; the rows are made again only when they differ from those shown.
    void show(const std::vector<std::string>& names);

private:
    void add();
    void remove(const std::string& name);
    static void onAdd(GtkWidget*, gpointer self);
    static void onRemove(GtkWidget* button, gpointer self);

    Changed changed_;
    std::vector<std::string> names_;
    bool shown_ = false;
    GtkWidget* box_;
    GtkWidget* rows_;
    GtkWidget* entry_;
};

// Sets `widget` and everything inside it right to left: a widget's direction does not reach
// its children by itself.
void mirror(GtkWidget* widget);

}  // namespace platform::gtk
