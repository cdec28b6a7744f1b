"""tools/longueurs.py: the functions longer than a screen, in C++ and in Python."""

import sys

import pytest

from conftest import OUTILS

sys.path.insert(0, str(OUTILS))
import longueurs  # noqa: E402


def corps(lignes):
    """A body of that many lines in all, braces included."""
    return "{\n" + "    x++;\n" * (lignes - 2) + "}\n"


CPP = [
    # (source, the functions found as (line, name, length))
    ("int f(int a)\n" + corps(80), [(1, "f", 81)]),
    ("int f(int a)\n" + corps(79), [(1, "f", 80)]),
    # A signature over two lines counts from its first.
    ("std::string\nTruc::g(int a,\n        int b) const\n" + corps(10), [(1, "Truc::g", 13)]),
    ("void h() {\n    x++;\n}\n", [(1, "h", 3)]),
    # Blocks of control, types and initialisers are not functions; what is inside a function counts with it.
    (
        "namespace\n{\nstruct S\n{\n    int a;\n};\nvoid k()\n{\n    if (a)\n    {\n        for (;;)\n"
        "        {\n        }\n    }\n    auto l = [](int x) { return x; };\n}\n}\n",
        [(7, "k", 10)],
    ),
    ("const int T[] = {\n    1,\n};\nint m()\n" + corps(3), [(4, "m", 4)]),
    # Braces in texts, characters, comments and raw strings do not count.
    (
        'void n()\n{\n    s = "{{{";\n    c = \'{\';\n    // {\n    r = R"(\n{\n{\n)";\n}\nvoid o()\n' + corps(3),
        [(1, "n", 10), (11, "o", 4)],
    ),
]


@pytest.mark.parametrize("source, attendues", CPP)
def test_les_fonctions_cpp(tmp_path, source, attendues):
    chemin = tmp_path / "a.cpp"
    chemin.write_text(source)
    assert list(longueurs.fonctions_cpp(chemin)) == attendues


def test_les_fonctions_python_et_leurs_decorateurs(tmp_path):
    chemin = tmp_path / "a.py"
    chemin.write_text("@decore\ndef f():\n" + "    x = 1\n" * 80 + "\n\nclass C:\n    def g(self):\n        pass\n")
    assert list(longueurs.fonctions_python(chemin)) == [(1, "f", 82), (86, "g", 2)]


def test_ce_qui_depasse_est_dit_et_change_le_statut(tmp_path, capsys):
    (tmp_path / "src").mkdir()
    (tmp_path / "tools" / "tests").mkdir(parents=True)
    (tmp_path / "src" / "a.cpp").write_text("int f()\n" + corps(81))
    # The kernel units and the tests are left out.
    (tmp_path / "src" / "noyaux_avx2.cpp").write_text("int f()\n" + corps(200))
    (tmp_path / "tools" / "tests" / "test_a.py").write_text("def f():\n" + "    x = 1\n" * 200)
    (tmp_path / "tools" / "b.py").write_text("def g():\n" + "    x = 1\n" * 80)
    assert longueurs.main(["--racine", str(tmp_path)]) == 1
    assert capsys.readouterr().out.splitlines() == ["src/a.cpp:1: f: 82 lines", "tools/b.py:1: g: 81 lines"]
    (tmp_path / "src" / "a.cpp").write_text("int f()\n" + corps(79))
    (tmp_path / "tools" / "b.py").write_text("def g():\n" + "    x = 1\n" * 79)
    assert longueurs.main(["--racine", str(tmp_path)]) == 0
