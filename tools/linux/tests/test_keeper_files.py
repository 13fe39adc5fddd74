"""What the sleep keeper is installed with: its polkit actions, the system bus's
activation file and the bus policy. Each must be read as meant by the daemon
that reads it; the keeper itself is proven in test_keeper.py."""

import configparser
import os
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

POLKIT_DTD = Path('/usr/share/polkit-1/policyconfig-1.dtd')
LANG = '{http://www.w3.org/XML/1998/namespace}lang'


class KeeperFiles(unittest.TestCase):
    @unittest.skipUnless(POLKIT_DTD.exists() and shutil.which('xmllint'), "needs polkit's DTD and xmllint")
    def test_polkit_can_read_the_actions(self):
        done = subprocess.run(['xmllint', '--noout', '--dtdvalid', str(POLKIT_DTD), os.environ['ZB_POLKIT_POLICY']],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_disabling_sleep_asks_an_administrator_and_allowing_it_asks_no_local_user(self):
        actions = {a.get('id'): a for a in ET.parse(os.environ['ZB_POLKIT_POLICY']).getroot().findall('action')}
        expected = {
            'org.zanbaruq.disable-sleep': {'allow_any': 'no', 'allow_inactive': 'no',
                                           'allow_active': 'auth_admin_keep'},
            # asked only for another user's program; yes for a local session, active or not
            'org.zanbaruq.allow-sleep': {'allow_any': 'auth_admin', 'allow_inactive': 'yes', 'allow_active': 'yes'},
        }
        self.assertEqual(sorted(actions), sorted(expected))
        for name, defaults in expected.items():
            with self.subTest(name):
                action = actions[name]
                for element in ('description', 'message'):
                    self.assertEqual(sorted(e.get(LANG, 'en') for e in action.findall(element)), ['ar', 'en'])
                self.assertEqual({e.tag: e.text for e in action.find('defaults')}, defaults)
                # nothing is run by pkexec on the keeper's behalf
                self.assertEqual(action.findall('annotate'), [])

    def test_the_bus_starts_the_installed_keeper_as_root(self):
        service = configparser.ConfigParser(interpolation=None)
        service.optionxform = str
        service.read(os.environ['ZB_KEEPER_SERVICE'])
        self.assertEqual(dict(service['D-BUS Service']), {'Name': 'org.zanbaruq.SleepKeeper',
                                                          'Exec': os.environ['ZB_INSTALLED_KEEPER'],
                                                          'User': 'root'})

    def test_only_root_may_own_the_name_and_anyone_may_call_the_keeper_only(self):
        policies = ET.parse(os.environ['ZB_BUS_POLICY']).getroot().findall('policy')
        rules = {(p.get('user') or p.get('context')): [(r.tag, dict(r.attrib)) for r in p] for p in policies}
        self.assertEqual(rules['root'], [('allow', {'own': 'org.zanbaruq.SleepKeeper'})])
        for tag, attributes in rules['default']:
            self.assertEqual((tag, attributes['send_destination']), ('allow', 'org.zanbaruq.SleepKeeper'))
            self.assertNotIn('own', attributes)


if __name__ == '__main__':
    import sys
    sys.path.insert(0, str(Path(__file__).resolve().parents[3] / 'tests' / 'support'))
    import unittest_main
    unittest_main.main()
