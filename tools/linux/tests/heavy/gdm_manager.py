"""python3-dbusmock template: the little of GDM's manager that GNOME Shell asks
for before it offers its screen shield (its version) and calls at start-up."""

BUS_NAME = 'org.gnome.DisplayManager'
MAIN_OBJ = '/org/gnome/DisplayManager/Manager'
MAIN_IFACE = 'org.gnome.DisplayManager.Manager'
SYSTEM_BUS = True


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'Version': '43.0'})
    mock.AddMethods(MAIN_IFACE, [('RegisterSession', 'a{sv}', '', '')])
