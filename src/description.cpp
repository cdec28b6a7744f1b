/*
 * Builds, by joining strings, the one-line JSON object that description() returns. The helpers in
 * the unnamed namespace each turn a table or a list into an array, and description() sets these
 * between its fixed field names. Texts pass through enJson, which quotes them, while numbers and
 * booleans are written bare. Nothing is kept between calls.
 */
#include "description.h"

#include "commande.h"
#include "decimal.h"
#include "demographie.h"
#include "general.h"
#include "parametres.h"
#include "sortes.h"

#include <cstdio>
#include <vector>

namespace
{
// Bytes from 0x20 up, other than the quote and the backslash, pass unchanged, so the JSON is valid
// UTF-8 only if texte is.
std::string enJson(const std::string& texte)
{
    std::string json = "\"";
    for (const char c : texte)
    {
        if (c == '"' || c == '\\')
            json += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            char echappe[8];
            std::snprintf(echappe, sizeof echappe, "\\u%04x", static_cast<unsigned int>(c));
            json += echappe;
        }
        else
            json += c;
    }
    return json + "\"";
}

// "a,b,c" as ["a","b","c"]; "" as [].
std::string listeJson(const std::string& colonnes)
{
    std::string json;
    std::size_t debut = 0;
    while (debut < colonnes.size())
    {
        // The last name has no comma after it, so fin becomes the size and debut ends past it: for
        // "a,b", debut goes 0, 2, 4.
        std::size_t fin = colonnes.find(',', debut);
        if (fin == std::string::npos)
            fin = colonnes.size();
        json += (json.empty() ? "" : ",") + enJson(colonnes.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return "[" + json + "]";
}

std::string constantesJson()
{
    std::string json;
    // The separator must be a std::string here, since + cannot join two C strings.
    for (const FicheConstante& c : fichesDesConstantes())
        json += std::string(json.empty() ? "" : ",") + "{\"nom\":" + enJson(c.nom) + ",\"sorte\":" + enJson(c.sorte) +
                ",\"defaut\":" + enJson(c.defaut) + ",\"minimum\":" + enJson(c.minimum) +
                ",\"maximum\":" + enJson(c.maximum) + ",\"libelle\":" + enJson(c.libelle) +
                ",\"unite\":" + enJson(c.unite) + ",\"sens\":" + enJson(c.sens) + "}";
    return "[" + json + "]";
}

std::string sortesJson()
{
    std::string json;
    for (const DescriptionSorte& s : SORTESDECRITES)
        json += std::string(json.empty() ? "" : ",") + "{\"nom\":" + enJson(s.nom) + ",\"quoi\":" + enJson(s.quoi) +
                ",\"exacte\":" + (s.exacte ? "true" : "false") + ",\"colonnes\":" + listeJson(s.colonnes) +
                ",\"aide\":" + enJson(s.aide) + "}";
    return "[" + json + "]";
}

std::string lieesJson()
{
    std::string json;
    for (const std::vector<std::string>& liees : constantesLiees())
    {
        std::string noms;
        for (const std::string& nom : liees)
            noms += (noms.empty() ? "" : ",") + enJson(nom);
        // Even an empty group adds its brackets, so json is empty only before the first.
        json += (json.empty() ? "[" : ",[") + noms + "]";
    }
    return "[" + json + "]";
}

std::string studentJson()
{
    std::string json;
    for (const double t : tableOfT)
        json += (json.empty() ? "" : ",") + doubleVersDecimal(t);
    return "[" + json + "]";
}
} // namespace

std::string description()
{
    return "{\"programme\":" + enJson(PROGRAMME) + ",\"version\":" + enJson(LAPINS_VERSION) +
           ",\"constantes\":" + constantesJson() + ",\"sortes\":" + sortesJson() +
           ",\"graine\":" + enJson(texteCleParDefaut()) + ",\"student\":" + studentJson() +
           ",\"liees\":" + lieesJson() + ",\"limitesQuasiExtinction\":{\"seuil\":" + std::to_string(SEUILMAX) +
           ",\"mois\":" + std::to_string(MOISQUASIEXTINCTIONMAX) + "}}";
}
