"""The rabbit population experiment of lapins-experience, from Python.

The same C++ model as the command line, with the same constants, key and
results, handed back as text and as tables of NumPy arrays instead of files:

    import lapins
    r = lapins.experience(NBRMOISEXPERIENECE=120, graine="7")
    print(r.rapport)
    mois = r.mois.to_pandas()

experience() runs the replications; theorie(), croissance(),
sensibilite(), structure(), quasiextinction() and extinction() give the
exact figures, without drawing; description() what the program reads and
writes. Every call holds back no Python thread (it
runs without the GIL), and Ctrl-C stops it.
"""

import json
import numbers
import textwrap

from . import _coeur

__all__ = [
    "experience",
    "theorie",
    "croissance",
    "sensibilite",
    "structure",
    "quasiextinction",
    "extinction",
    "description",
    "Resultat",
    "Table",
]


class Table:
    """Rows of one sort of lapins-experience, by column.

    The columns are those of the sort's CSV (``lapins-experience --sortie
    SORTE``), in the same order, with the same values: ``t.colonnes`` names
    them, ``t["vivants"]`` is one as a NumPy array, ``len(t)`` is the number
    of rows. A column is int64 when each of its fields is a whole number,
    float64 when each is a number or empty (NaN), text otherwise; a float is
    the very double the CSV's digits stand for. Iterating goes over the
    columns' names, as for a dict.
    """

    __slots__ = ("_colonnes", "_valeurs", "_lignes")

    def __init__(self, colonnes, valeurs):
        self._colonnes = tuple(colonnes)
        self._valeurs = dict(zip(self._colonnes, valeurs))
        self._lignes = len(valeurs[0]) if valeurs else 0

    @property
    def colonnes(self):
        """The names of the columns, in the CSV's order (a tuple)."""
        return self._colonnes

    def __getitem__(self, nom):
        try:
            return self._valeurs[nom]
        except KeyError:
            raise KeyError(f"{nom!r}: no such column (the columns: {', '.join(self._colonnes)})") from None

    def __len__(self):
        return self._lignes

    def __iter__(self):
        return iter(self._colonnes)

    def __contains__(self, nom):
        return nom in self._valeurs

    def to_pandas(self):
        """The table as a pandas DataFrame, its columns in the same order.

        Needs pandas (on Debian: apt-get install python3-pandas), which the
        rest of the package does not.
        """
        try:
            import pandas
        except ImportError as erreur:
            raise ImportError(
                "Table.to_pandas needs pandas (on Debian: apt-get install python3-pandas)", name="pandas"
            ) from erreur
        return pandas.DataFrame({nom: self._valeurs[nom] for nom in self._colonnes}, columns=list(self._colonnes))

    def __repr__(self):
        return f"<lapins.Table: {self._lignes} rows of {', '.join(self._colonnes)}>"


class Resultat:
    """The outcomes of one experiment (what experience() returns).

    rapport: the report's text, exactly as lapins-experience prints it (in
    French; the footer gives this execution's dates and duration).
    resume, replications, mois: the rows of its sorts (Table):
    {resume}
    {replications}
    {mois}
    """

    __slots__ = ("rapport", "resume", "replications", "mois")

    def __init__(self, rapport, resume, replications, mois):
        self.rapport = rapport
        self.resume = resume
        self.replications = replications
        self.mois = mois

    def __repr__(self):
        return f"<lapins.Resultat: {len(self.replications)} replications, {len(self.mois)} rows of months>"


def _texte(nom, valeur):
    """The text of a constant's value, as lapins-experience would be given it."""
    if isinstance(valeur, str):
        return valeur
    if isinstance(valeur, bool) or not isinstance(valeur, numbers.Real):
        raise TypeError(f"{nom}: expected a number or its text, not {type(valeur).__name__}")
    if isinstance(valeur, numbers.Integral):
        return str(int(valeur))
    return repr(float(valeur))


def _entiers(nom, valeurs):
    """The text of a sequence of integers, comma-separated, as an option takes it."""
    try:
        mots = list(valeurs)
    except TypeError:
        raise TypeError(f"{nom}: expected a text or a sequence of integers, not {type(valeurs).__name__}") from None
    for mot in mots:
        if isinstance(mot, bool) or not isinstance(mot, numbers.Integral):
            raise TypeError(f"{nom}: expected integers, not {type(mot).__name__}")
    return ",".join(str(int(mot)) for mot in mots)


def _graines(graine):
    """--graine's values: none, or the key's text."""
    if graine is None:
        return []
    if isinstance(graine, str):
        return [graine]
    if isinstance(graine, numbers.Integral) and not isinstance(graine, bool):
        return [str(int(graine))]
    return [_entiers("graine", graine)]


def _seuils(seuils):
    """--seuils' values: none, or the thresholds' text."""
    if seuils is None:
        return []
    return [seuils if isinstance(seuils, str) else _entiers("seuils", seuils)]


def _lancer(sortes, constantes, graine=None, seuils=None):
    textes = [(nom, _texte(nom, valeur)) for nom, valeur in constantes.items()]
    return _coeur.lancer(textes, _graines(graine), list(sortes), _seuils(seuils))


_DESCRIPTION = _coeur.description()
_SORTES = {sorte["nom"]: sorte for sorte in json.loads(_DESCRIPTION)["sortes"]}
_GENRES = {
    "entier": "a whole number, {minimum} to {maximum}",
    "probabilite": "a probability, read to the nearest float",
    "cumulee": "a cumulative probability, read to the nearest double, not below the one before",
}


def description():
    """What lapins-experience reads and writes, as a dict.

    The JSON object lapins-experience --description prints: the constants,
    in the table's order, with their kinds, this build's values, their
    bounds and meanings; the sorts, with the columns of their CSV; the
    default key; the report's table of Student quantiles. A new dict at each
    call.
    """
    return json.loads(_DESCRIPTION)


def _bloc(*paragraphes):
    """Paragraphs (text, indent, indent of the lines after the first) for a
    docstring's {field}, which stands indented as the docstring's body."""
    lignes = [textwrap.fill(t, 76, initial_indent="    " + r, subsequent_indent="    " + s) for t, r, s in paragraphes]
    return "\n".join(lignes)[4:]


def _constantes():
    """The docstrings' part on the constants, from the program's description."""
    paragraphes = [
        (
            "Constants are given by their names, as on the command line (PROBAPROCREATION=0.2), each as a "
            'number or as its text ("0.2"); the others keep this build\'s values (description() gives them). '
            "Each is read by lapins-experience's rules, with its messages: a number is first written as text, "
            'an integer in decimal and a float as its shortest repr (repr(0.1) is "0.1"), so that a float '
            "rate is the float nearest to that decimal, as the command line's PROBAPROCREATION=0.1 is, and a "
            "cumulative probability the double itself. The constants:",
            "",
            "",
        )
    ]
    for c in description()["constantes"]:
        unite = f", {c['unite']}" if c["unite"] else ""
        genre = _GENRES.get(c["sorte"], c["sorte"]).format(**c)
        paragraphes.append((f"{c['nom']}: {c['sens']} ({genre}{unite})", "  ", "      "))
    paragraphes.append(
        (
            "Raises ValueError with the program's message for a value or a name it refuses (a misspelt name "
            'gets its "did you mean"), TypeError for a value that is neither a number nor a text, '
            "MemoryError when memory runs out, KeyboardInterrupt on Ctrl-C (the run stops within a second; the "
            "module stays usable). The call runs without the GIL; calls from several threads at once give what "
            "the same calls one after another would.",
            "",
            "",
        )
    )
    return _bloc(*paragraphes)


def _documenter(fonction):
    """Fills a docstring's {constantes} and {NAME} (a sort's help) from the description."""
    aides = {nom: _bloc((f"--sortie {nom}: {s['aide']}.", "  ", "    ")) for nom, s in _SORTES.items()}
    memes = _bloc(
        (
            "Constants are given and read as experience() says (help(lapins.experience) lists them), with the "
            "same errors; the call runs without the GIL.",
            "",
            "",
        )
    )
    fonction.__doc__ = fonction.__doc__.format(constantes=_constantes(), memes_constantes=memes, **aides)
    return fonction


@_documenter
def experience(graine=None, **constantes):
    """Runs one experiment, as lapins-experience does, and returns a Resultat.

    graine: the generator's key, as --graine takes it: a text ("7,8,9",
    "0x123,0x234"), an integer, or a sequence of integers (1 to 624 words,
    each at most 2**32 - 1); None for the program's key
    (description()["graine"]).

    {constantes}

    The Resultat's report is --sortie rapport's text, its tables the rows of
    --sortie resume, replications and mois, bit for bit:
    {resume}
    {replications}
    {mois}
    """
    textes = _lancer(("rapport", "resume", "replications", "mois"), constantes, graine)
    return Resultat(textes["rapport"], Table(*textes["resume"]), Table(*textes["replications"]), Table(*textes["mois"]))


def _sans_tirage(sorte, titre):
    """The function of the constants that gives an exact sort's rows (Table), drawing nothing."""

    def figures(**constantes):
        return Table(*_lancer((sorte,), constantes)[sorte])

    figures.__name__ = figures.__qualname__ = sorte
    figures.__doc__ = f"""{titre} (Table).

    Drawing nothing, as lapins-experience writes the sort:
    {{{sorte}}}

    {{memes_constantes}}"""
    return _documenter(figures)


theorie = _sans_tirage("theorie", "The exact expectations of one replication, a row a month")
croissance = _sans_tirage("croissance", "The life cycle's growth and how the structure and extinction go, one row")
sensibilite = _sans_tirage("sensibilite", "The sensitivities of the growth and of survival, a row a rate")
structure = _sans_tirage("structure", "The stable structure and the reproductive values, a row a type of rabbit")
extinction = _sans_tirage("extinction", "The month the last rabbit dies, its probability a row a month")


@_documenter
def quasiextinction(seuils=None, **constantes):
    """The chances that at most so many rabbits are alive, a row a month and threshold (Table).

    seuils: the thresholds, as --seuils takes them: a text ("0,1,5") or a
    sequence of whole numbers; None for the program's. They are read by
    lapins-experience's rules, with its messages (ValueError).

    Drawing nothing, as lapins-experience writes the sort:
    {quasiextinction}

    {memes_constantes}"""
    return Table(*_lancer(("quasiextinction",), constantes, seuils=seuils)["quasiextinction"])


Resultat = _documenter(Resultat)
__version__ = description()["version"]
