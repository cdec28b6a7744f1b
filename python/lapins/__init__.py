"""The rabbit population experiment of lapins-experience, from Python.

The same C++ model as the command line, with the same constants, key and
results, handed back as text and as tables of NumPy arrays instead of files:

    import lapins
    r = lapins.experience(NBRMOISEXPERIENECE=120, graine="7")
    print(r.rapport)
    mois = r.mois.to_pandas()

experience() runs the replications; theorie(), croissance() and
sensibilite() give the exact figures, without drawing; description() what
the program reads and writes. Every call holds back no Python thread (it
runs without the GIL), and Ctrl-C stops it.
"""

import numbers

from . import _coeur

__all__ = ["Resultat", "Table", "croissance", "description", "experience", "sensibilite", "theorie"]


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
        French; the footer gives this execution's dates).
    resume: the report's figures in full precision, one row (Table).
    replications: a row a replication (Table).
    mois: a row a month of each replication, month 0 the start (Table).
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


def _graines(graine):
    """--graine's values: none, or the key's text."""
    if graine is None:
        return []
    if isinstance(graine, str):
        return [graine]
    if isinstance(graine, numbers.Integral) and not isinstance(graine, bool):
        return [str(int(graine))]
    try:
        mots = list(graine)
    except TypeError:
        raise TypeError(f"graine: expected a text or a sequence of integers, not {type(graine).__name__}") from None
    for mot in mots:
        if isinstance(mot, bool) or not isinstance(mot, numbers.Integral):
            raise TypeError(f"graine: expected integers, not {type(mot).__name__}")
    return [",".join(str(int(mot)) for mot in mots)]


def _lancer(sortes, constantes, graine=None):
    textes = [(nom, _texte(nom, valeur)) for nom, valeur in constantes.items()]
    return _coeur.lancer(textes, _graines(graine), list(sortes))


_CONSTANTES = """
    Constants are given by their names, as on the command line
    (PROBAPROCREATION=0.2), each as a number or as its text ("0.2"); the
    others keep this build's values (description() gives them). Each is read
    by lapins-experience's rules, with its messages: a number is first
    written as text, an integer in decimal and a float as its shortest repr
    (repr(0.1) is "0.1"), so that a float rate is the float nearest to that
    decimal, as the command line's PROBAPROCREATION=0.1 is, and a cumulative
    probability the double itself.

    Raises ValueError with the program's message for a value or a name it
    refuses (a misspelt name gets its "did you mean"), TypeError for a value
    that is neither a number nor a text, MemoryError when memory runs out,
    KeyboardInterrupt on Ctrl-C (the run stops within a second; the module
    stays usable). Calls from several threads at once give what the same
    calls one after another would.
"""


def _documenter(fonction):
    fonction.__doc__ = fonction.__doc__.replace("    {constantes}\n", _CONSTANTES)
    return fonction


@_documenter
def experience(graine=None, **constantes):
    """Runs one experiment, as lapins-experience does, and returns a Resultat.

    graine: the generator's key, as --graine takes it: a text ("7,8,9",
    "0x123,0x234"), an integer, or a sequence of integers (1 to 624 words,
    each at most 2**32 - 1); None for this build's key.
    {constantes}
    The tables are those of --sortie resume, replications and mois, bit for
    bit; the report is --sortie rapport's text.
    """
    textes = _lancer(("rapport", "resume", "replications", "mois"), constantes, graine)
    return Resultat(textes["rapport"], Table(*textes["resume"]), Table(*textes["replications"]), Table(*textes["mois"]))


@_documenter
def theorie(**constantes):
    """The exact expectations of one replication, a row a month (Table).

    The rows of lapins-experience --sortie theorie, drawing nothing: months 0
    to the last, the expected living and their standard deviation, the
    expected births and deaths, the probability that the species is extinct.
    {constantes}"""
    return Table(*_lancer(("theorie",), constantes)["theorie"])


@_documenter
def croissance(**constantes):
    """The life cycle's growth, one row (Table).

    The row of lapins-experience --sortie croissance: the monthly growth rate
    lambda, the net reproductive rate R0, the generation time and the
    probability that the line of the initial newborns ends some day.
    {constantes}"""
    return Table(*_lancer(("croissance",), constantes)["croissance"])


@_documenter
def sensibilite(**constantes):
    """The sensitivities of the growth and of survival, a row a rate (Table).

    The rows of lapins-experience --sortie sensibilite: for each rate of the
    model, the exact derivatives of lambda and of the probability that the
    species is alive after the last month with respect to it, and the
    elasticities (NaN where the figure is 0).
    {constantes}"""
    return Table(*_lancer(("sensibilite",), constantes)["sensibilite"])
