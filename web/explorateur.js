// The explorer's page: a field and a slider for each constant the module
// describes, the experiment run in a worker at each change, and its views.
// The worker sends the exact model's figures first, then the replications
// as they come, each already reduced to what the page draws and lists.
"use strict";
(() => {
  const PAGESMEMOIRE = 32768; // 2 GB, the module's largest memory
  const ATTENTE = 40; // ms between the last change and the run
  const BASCULE = 300; // ms of a run after which the views show it as it goes
  const LONGUE = 3000; // ms: a run expected to take longer is announced
  // The time an experiment takes in the page, before one has been timed
  // here: per rabbit and month of the exact means, and per month row of a
  // replication (measured with the portable loops, the page's own).
  const MSPARLAPINMOIS = 5e-6;
  const MSPARMOIS = 5e-3;
  const $ = (id) => document.getElementById(id);

  let module = null; // WebAssembly.Module, compiled once
  let travailleur = null;
  let description = null;
  let seuilParDefaut = ""; // the quasi-extinction threshold the module takes without --seuils
  let pret = null; // resolves when the worker has started
  let enCours = null; // the run in the worker: {id, debut, fragment, courant}
  let numero = 0;
  let minuterie = null;
  let changement = 0; // performance.now() of the change the next run answers
  let extras = []; // words of the fragment the fields do not hold: refused by the module
  let refusFragment = ""; // what the page refuses in the fragment itself
  let dernier = null; // the experiment the views show (see nouvelExperience)
  let echelleTemps = 1; // the replications' time measured here over their estimate
  let dessin = 0; // the frame the charts are to be drawn again in
  const etat = { executions: 0 };
  const pagesMemoire = () => window.explorateurPagesMemoire || PAGESMEMOIRE;

  function octetsDuBinaire() {
    const texte = atob($("binaire").textContent.trim());
    const octets = new Uint8Array(texte.length);
    for (let i = 0; i < texte.length; i++) octets[i] = texte.charCodeAt(i);
    return octets;
  }

  // A new worker, with a fresh memory: after a cancel, or memory exhausted.
  function demarrer() {
    if (travailleur) travailleur.terminate();
    const source = $("code-module").textContent + "\n" + $("code-travailleur").textContent;
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    travailleur = new Worker(url);
    URL.revokeObjectURL(url);
    enCours = null;
    pret = new Promise((resoudre) => {
      travailleur.onmessage = (e) => {
        const m = e.data;
        if (m.type === "pret") {
          travailleur.onmessage = recevoir;
          seuilParDefaut = String(m.seuil);
          resoudre(m.description);
        }
      };
    });
    travailleur.onerror = (e) => afficherErreur("the computation failed: " + e.message);
    travailleur.postMessage({ type: "demarrer", module, pages: pagesMemoire() });
    return pret;
  }

  // --- The fields ---

  function champ(nom) {
    return document.querySelector(`input[type=text][name="${nom}"]`);
  }

  function curseurDe(nom) {
    return document.querySelector(`input[type=range][name="curseur-${nom}"]`);
  }

  // A field's label: its plain name and unit, its constant's name under it,
  // what it means on hover.
  function etiquette(pour, libelle, unite, nom, sens) {
    const label = document.createElement("label");
    label.htmlFor = pour;
    label.title = sens;
    const titre = document.createElement("span");
    titre.className = "libelle";
    titre.textContent = libelle;
    if (unite) {
      const u = document.createElement("span");
      u.className = "unite";
      u.textContent = ` (${unite})`;
      titre.append(u);
    }
    const code = document.createElement("span");
    code.className = "nom";
    code.textContent = nom;
    label.append(titre, code);
    return label;
  }

  function construireChamps() {
    const champs = $("champs");
    for (const c of description.constantes) {
      const bloc = document.createElement("div");
      bloc.className = "constante";
      const curseur = document.createElement("input");
      curseur.type = "range";
      curseur.name = "curseur-" + c.nom;
      curseur.setAttribute("aria-label", c.libelle);
      curseur.title = c.sens;
      if (c.sorte === "entier") {
        curseur.min = c.minimum;
        const defaut = Number(c.defaut);
        curseur.max = String(Math.min(Number(c.maximum), Math.max(10, 2 * defaut)));
        curseur.step = "1";
      } else {
        curseur.min = c.minimum;
        curseur.max = c.maximum;
        curseur.step = "0.01";
      }
      const texte = document.createElement("input");
      texte.type = "text";
      texte.name = c.nom;
      texte.id = "champ-" + c.nom;
      texte.spellcheck = false;
      texte.title = c.sens;
      texte.inputMode = c.sorte === "entier" ? "numeric" : "decimal";
      texte.value = c.defaut;
      curseur.value = c.defaut;
      curseur.addEventListener("input", () => {
        texte.value = curseur.value;
        modifie();
      });
      texte.addEventListener("input", () => {
        if (/^[0-9.eE+-]+$/.test(texte.value) && Number.isFinite(Number(texte.value))) curseur.value = texte.value;
        modifie();
      });
      bloc.append(etiquette(texte.id, c.libelle, c.unite, c.nom, c.sens), curseur, texte);
      champs.append(bloc);
    }
    const graine = champ("graine");
    graine.before(
      etiquette(graine.id, "key", "", "graine", "the generator's key, as lapins-experience --graine takes it"),
    );
    graine.value = description.graine;
    graine.addEventListener("input", modifie);
    const seuils = champ("seuils");
    seuils.before(
      etiquette(
        seuils.id,
        "quasi-extinction threshold",
        "rabbits",
        "seuils",
        "the survival chart's threshold: the share and the exact chance of more rabbits alive than that, " +
          "as lapins-experience --seuils takes one",
      ),
    );
    seuils.value = seuilParDefaut;
    seuils.addEventListener("input", modifie);

    const telechargements = $("telechargements");
    for (const { nom: sorte, quoi } of description.sortes) {
      const bouton = document.createElement("button");
      bouton.type = "button";
      bouton.dataset.sorte = sorte;
      bouton.textContent = nomFichier(sorte);
      bouton.dataset.quoi = quoi;
      bouton.disabled = true;
      bouton.addEventListener("click", () => telecharger(sorte));
      telechargements.append(bouton);
    }
  }

  function nomFichier(sorte) {
    return sorte + (sorte === "rapport" ? ".txt" : ".csv");
  }

  function telecharger(sorte) {
    if (!dernier || !dernier.sorties[sorte]) return;
    const lien = document.createElement("a");
    lien.href = URL.createObjectURL(new Blob([dernier.sorties[sorte]], { type: "application/octet-stream" }));
    lien.download = nomFichier(sorte);
    document.body.append(lien);
    lien.click();
    lien.remove();
    setTimeout(() => URL.revokeObjectURL(lien.href), 10000);
  }

  // --- The fragment: #NAME=value&...&graine=K1,K2&seuils=K ---

  // The fields that are options of lapins-experience, not constants.
  const OPTIONS = ["graine", "seuils"];

  // The fields as lapins-experience's words, one a line.
  function arguments_() {
    const mots = description.constantes.map((c) => c.nom + "=" + champ(c.nom).value);
    for (const e of extras) mots.push(OPTIONS.includes(e.nom) && e.valeur != null ? `--${e.nom}=${e.valeur}` : e.mot);
    for (const nom of OPTIONS) mots.push(`--${nom}=${champ(nom).value}`);
    return mots.join("\n");
  }

  // Each value percent-encoded, its commas kept.
  function coder(valeur) {
    return encodeURIComponent(valeur).replace(/%2C/gi, ",");
  }

  function fragment() {
    const paires = description.constantes.map((c) => c.nom + "=" + coder(champ(c.nom).value));
    for (const e of extras) paires.push(e.brut);
    for (const nom of OPTIONS) paires.push(nom + "=" + coder(champ(nom).value));
    return "#" + paires.join("&");
  }

  // The fields of the fragment. A name given twice goes to the module as
  // it is given, which refuses it as the command line does; a name or a
  // value that is not percent-encoded UTF-8 the page refuses itself.
  function lireFragment() {
    extras = [];
    refusFragment = "";
    for (const c of description.constantes) champ(c.nom).value = c.defaut;
    champ("graine").value = description.graine;
    champ("seuils").value = seuilParDefaut;
    const texte = location.hash.replace(/^#/, "");
    const vus = new Set();
    for (const paire of texte === "" ? [] : texte.split("&")) {
      const egal = paire.indexOf("=");
      let nom, valeur;
      try {
        nom = decodeURIComponent(egal < 0 ? paire : paire.slice(0, egal));
        valeur = egal < 0 ? null : decodeURIComponent(paire.slice(egal + 1));
      } catch (e) {
        refusFragment = refusFragment || `the link's "${paire}" is not percent-encoded UTF-8 text`;
        extras.push({ nom: paire.slice(0, Math.max(0, egal)), mot: paire, brut: paire, illisible: true });
        continue;
      }
      const connu = OPTIONS.includes(nom) || description.constantes.some((c) => c.nom === nom);
      if (connu && valeur !== null && !vus.has(nom)) {
        vus.add(nom);
        champ(nom).value = valeur;
      } else extras.push({ nom, valeur, mot: valeur === null ? nom : nom + "=" + valeur, brut: paire });
    }
    for (const c of description.constantes) {
      const v = champ(c.nom).value;
      if (Number.isFinite(Number(v))) curseurDe(c.nom).value = v;
    }
  }

  function modifie() {
    extras = [];
    refusFragment = "";
    planifier();
  }

  function planifier() {
    document.body.dataset.attente = "1";
    changement = performance.now();
    clearTimeout(minuterie);
    minuterie = setTimeout(lancer, ATTENTE);
  }

  function afficherErreur(message) {
    const erreur = $("erreur");
    erreur.textContent = message;
    erreur.hidden = message === "";
  }

  function afficherAvis(message) {
    $("avis").textContent = message;
    $("avis").hidden = message === "";
  }

  function marquer(nom) {
    document.body.dataset.etat = nom;
  }

  function marquerRefus(nom) {
    for (const c of description.constantes) champ(c.nom).classList.remove("refuse");
    for (const nom of OPTIONS) champ(nom).classList.remove("refuse");
    if (nom && champ(nom)) champ(nom).classList.add("refuse");
  }

  // Nothing runs for that fragment: the message, the field it names
  // marked, the views greyed as no longer those of the fields.
  function refuser(fragment, message, nom) {
    document.body.dataset.fait = fragment;
    afficherErreur(message);
    afficherAvis("");
    marquerRefus(nom);
    $("vues").classList.add("perime");
    $("etat").textContent = "refused";
    $("progres").value = 0;
    marquer("refuse");
  }

  async function lancer() {
    const args = arguments_();
    history.replaceState(null, "", fragment());
    document.body.dataset.attente = "";
    // A run still going is of fields that changed since: ended.
    if (enCours) await demarrer();
    else await pret;
    if (refusFragment) {
      refuser(location.hash, refusFragment, (extras.find((e) => e.illisible) || {}).nom);
      return;
    }
    const id = ++numero;
    enCours = { id, debut: changement, fragment: location.hash, courant: nouvelExperience(location.hash) };
    $("annuler").disabled = false;
    $("etat").textContent = "running…";
    $("progres").value = 0;
    marquer("calcul");
    travailleur.postMessage({ type: "lancer", id, arguments: args, sortes: description.sortes.map((s) => s.nom) });
  }

  // An experiment as the worker tells it: its outputs, each sort's rows
  // for the page, the replications' months so far.
  function nouvelExperience(fragment) {
    return {
      fragment,
      sorties: {},
      tables: {},
      attendu: null,
      structureParAge: null,
      quasiExtinction: null,
      replications: 0,
      echantillon: null,
      rapport: null,
      fini: false,
    };
  }

  function recevoir(e) {
    const m = e.data;
    if (m.type === "journal") {
      console.log(m.ligne);
      return;
    }
    if (!enCours || m.id !== enCours.id) return;
    const courant = enCours.courant;
    if (m.type === "exactes") recevoirExactes(m, courant);
    else if (m.type === "progres") recevoirProgres(m, courant);
    else if (m.type === "fini") recevoirFin(m, courant);
  }

  // The exact figures, in milliseconds: drawn at once for a run that will
  // be long, announced with what it will take.
  function recevoirExactes(m, courant) {
    Object.assign(courant.sorties, m.sorties);
    Object.assign(courant.tables, m.tables);
    courant.attendu = m.attendu;
    courant.structureParAge = m.structureParAge;
    courant.quasiExtinction = m.quasiExtinction;
    courant.replications = m.replications;
    const prevu = estimation(courant);
    enCours.prevu = prevu && prevu.ms;
    if (prevu && prevu.ms > LONGUE) {
      const lapins =
        prevu.lapins >= 1
          ? `, about ${grand(prevu.lapins)} rabbits by month ${grand(prevu.mois)} (the exact mean), ` +
            `${grand(prevu.lapinsMois)} rabbit-months in all`
          : "";
      afficherAvis(
        `A long run: some ${duree(prevu.ms)} here for ${grand(courant.replications)} replications of ` +
          `${grand(prevu.nombreMois - 1)} months${lapins}. The exact curves are drawn; the replications fill in ` +
          `as they come.`,
      );
      montrer(courant);
    } else {
      const id = enCours.id;
      setTimeout(() => enCours && enCours.id === id && montrer(enCours.courant), BASCULE);
    }
  }

  function recevoirProgres(m, courant) {
    $("progres").value = m.part;
    let texte = `running… ${Math.floor(100 * m.part)} %`;
    if (m.replication) texte += `, replication ${grand(m.replication)} of ${grand(courant.replications)}`;
    const ecoule = performance.now() - enCours.debut;
    const reste = m.part > 0.02 && ecoule > 1000 ? (ecoule * (1 - m.part)) / m.part : enCours.prevu - ecoule;
    if (reste > 1000) texte += `, about ${duree(reste)} left`;
    $("etat").textContent = texte;
    if (m.echantillon) {
      courant.echantillon = m.echantillon;
      if (dernier === courant) redessiner();
    }
  }

  function recevoirFin(m, courant) {
    const { debut, fragment: fait, prevu } = enCours;
    // What the views show: the experiment of that fragment.
    document.body.dataset.fait = fait;
    enCours = null;
    $("annuler").disabled = true;
    $("progres").value = m.code === 0 ? 1 : 0;
    marquerRefus(null);
    afficherAvis("");
    if (m.code === 2) {
      // Refused: nothing ran. The field the message names is marked.
      refuser(fait, m.message, (/^[^:]+: (?:--)?([A-Za-z]+)/.exec(m.message) || [])[1]);
      return;
    }
    etat.executions++;
    document.body.dataset.executions = String(etat.executions);
    if (m.code === 1) {
      afficherErreur(m.message);
      $("vues").classList.add("perime");
      $("etat").textContent = "out of memory";
      if (dernier === courant) dernier = null;
      activerTelechargements();
      marquer("memoire");
      demarrer(); // the memory the module grew to stays with the old worker
      return;
    }
    afficherErreur("");
    Object.assign(courant.sorties, m.sorties);
    Object.assign(courant.tables, m.tables);
    courant.echantillon = m.echantillon || null;
    courant.rapport = m.rapport;
    courant.fini = true;
    montrer(courant);
    // Timed on a run whose estimate is long enough to leave the page's own work aside.
    if (prevu > 100) echelleTemps = Math.min(10, Math.max(0.1, (echelleTemps * m.dureeReplications) / prevu));
    const delai = performance.now() - debut;
    document.body.dataset.delai = delai.toFixed(1);
    document.body.dataset.duree = m.duree.toFixed(1);
    $("etat").textContent = `done in ${m.duree.toFixed(0)} ms`;
    marquer("fini");
  }

  function activerTelechargements() {
    for (const b of document.querySelectorAll("#telechargements button")) {
      b.disabled = !(dernier && dernier.fini && b.dataset.sorte in dernier.sorties);
      b.title =
        dernier && dernier.fini && b.disabled
          ? "too many rows for the page: lapins-experience --sortie " + b.dataset.sorte
          : b.dataset.quoi;
    }
  }

  // What an experiment will take here, from its exact means: the rabbits
  // at their most, the rabbit-months of all its replications and the time.
  function estimation(courant) {
    const a = courant.attendu;
    if (!a) return null;
    const n = courant.replications;
    const nombreMois = courant.tables.theorie.lignes;
    const lapinsMois = n * a.travail;
    const ms = echelleTemps * (MSPARLAPINMOIS * lapinsMois + MSPARMOIS * n * nombreMois);
    return { lapins: a.maximum, mois: a.moisMaximum, nombreMois, lapinsMois, ms };
  }

  // --- Numbers as the page writes them ---

  // Made once: toLocaleString makes a formatter at each call, some
  // milliseconds each, hundreds of them a chart.
  const ENTIERS = new Intl.NumberFormat("en-US");
  const DIXIEMES = new Intl.NumberFormat("en-US", { maximumFractionDigits: 1 });
  const EXPOSANTS = "⁰¹²³⁴⁵⁶⁷⁸⁹";
  function grand(v) {
    if (!(Math.abs(v) >= 1e6)) return ENTIERS.format(Math.round(v));
    let e = Math.floor(Math.log10(Math.abs(v)));
    let mantisse = (v / Math.pow(10, e)).toFixed(1);
    if (Math.abs(mantisse) >= 10) mantisse = (v / Math.pow(10, ++e)).toFixed(1);
    const puissance = "10" + String(e).replace(/\d/g, (d) => EXPOSANTS[d]);
    return mantisse === "1.0" ? puissance : mantisse + " × " + puissance;
  }

  // A figure of a legend: to a tenth, or in powers of ten past a million.
  function chiffre(v) {
    return Math.abs(v) >= 1e6 ? grand(v) : DIXIEMES.format(v);
  }

  function duree(ms) {
    const s = ms / 1000;
    if (s < 90) return `${Math.max(1, Math.round(s))} s`;
    if (s < 5400) return `${Math.round(s / 60)} min`;
    if (s < 172800) return `${Math.round(s / 3600)} h`;
    return `${grand(s / 86400)} days`;
  }

  // --- The views ---

  // The views show this experiment from now on, as far as it has come.
  function montrer(courant) {
    dernier = courant;
    $("vues").classList.remove("perime");
    remplirStructure();
    $("listes").classList.toggle("perime", !courant.fini);
    if (courant.fini) {
      redessiner(true);
      remplirRapport();
      remplirTableau();
      remplirChiffres();
    } else redessiner();
    activerTelechargements();
  }

  // The charts drawn again: at once when asked, else at the next frame.
  function redessiner(maintenant) {
    if (maintenant) {
      cancelAnimationFrame(dessin);
      dessin = 0;
      dessinerTout();
    } else if (!dessin)
      dessin = requestAnimationFrame(() => {
        dessin = 0;
        dessinerTout();
      });
  }

  function dessinerTout() {
    if (!dernier) return;
    const theorie = dernier.tables.theorie;
    const exacte = theorie && theorie.echantillon.vivants ? theorie : null;
    const e = dernier.echantillon;
    const sansMois = dernier.fini && !e;
    dessinerVivants(e, exacte, sansMois);
    const quasi = dernier.quasiExtinction && { ...dernier.quasiExtinction, table: dernier.tables.quasiextinction };
    dessinerSurvie(e, exacte, sansMois, quasi);
    dessinerSpaghetti(e, sansMois);
    dessinerStructure(dernier.structureParAge);
    // What the charts show, for scripts and tests.
    document.body.dataset.montre = dernier.fragment;
    document.body.dataset.theorie = exacte ? "1" : "";
    document.body.dataset.echantillon = e ? String(e.faites) : "";
  }

  // The report, whole or around the lines left out.
  function remplirRapport() {
    const r = dernier.rapport;
    const pre = $("rapport");
    if (!r.omises) {
      pre.textContent = r.debut;
      return;
    }
    const note = document.createElement("span");
    note.className = "coupure";
    note.textContent = `… ${grand(r.omises)} lines left out here: rapport.txt holds them all …\n`;
    pre.replaceChildren(r.debut, note, r.fin);
  }

  // How each sort shows below the charts, by name: a function of the sort,
  // what it holds and its table (see tableau in the worker) that returns
  // the element shown; null for a sort shown elsewhere (the charts draw
  // mois and theorie; the report and the replications have their places).
  // A sort not named here, one the module adds, shows by vueParDefaut
  // until it has a view of its own: a line here, and its function.
  const VUES = { rapport: null, mois: null, theorie: null, replications: null };

  // One row (the report's figures, the growth): name by value, beside the
  // other sorts of one row; more: a table of its first rows, folded.
  function vueParDefaut(sorte, quoi, t) {
    return t.lignes === 1 ? tableUneLigne(sorte, t) : tableRepliee(sorte, quoi, t);
  }

  function remplirChiffres() {
    const chiffres = $("chiffres");
    const autres = $("autres");
    chiffres.replaceChildren();
    autres.replaceChildren();
    for (const { nom: sorte, quoi } of description.sortes) {
      const t = dernier.tables[sorte];
      const vue = sorte in VUES ? VUES[sorte] : vueParDefaut;
      if (vue && t) (t.lignes === 1 ? chiffres : autres).append(vue(sorte, quoi, t));
    }
  }

  function tableUneLigne(sorte, t) {
    const table = document.createElement("table");
    const titre = document.createElement("caption");
    titre.textContent = sorte;
    table.append(titre);
    t.colonnes.forEach((nom, i) => {
      const tr = document.createElement("tr");
      const th = document.createElement("th");
      th.textContent = nom;
      const td = document.createElement("td");
      td.textContent = t.premieres[0][i];
      tr.append(th, td);
      table.append(tr);
    });
    return table;
  }

  function tableRepliee(sorte, quoi, t) {
    const details = document.createElement("details");
    details.dataset.sorte = sorte;
    const resume = document.createElement("summary");
    resume.textContent = `${quoi[0].toUpperCase()}${quoi.slice(1)} (${nomFichier(sorte)}, ${ENTIERS.format(t.lignes)} rows)`;
    const bloc = document.createElement("div");
    bloc.className = "tableau";
    const table = document.createElement("table");
    remplirLignes(table, t);
    bloc.append(table);
    const note = document.createElement("p");
    note.className = "note";
    noterListe(note, t, nomFichier(sorte), "rows");
    details.append(resume, bloc, note);
    return details;
  }

  // What a list leaves out.
  function noterListe(note, t, fichier, quoi) {
    note.hidden = t.premieres.length >= t.lignes;
    note.textContent = note.hidden
      ? ""
      : `The first ${grand(t.premieres.length)} of ${grand(t.lignes)} ${quoi} are listed: ${fichier} holds them all.`;
  }

  function remplirLignes(table, t) {
    const tete = table.createTHead();
    const entete = document.createElement("tr");
    for (const nom of t.colonnes) {
      const th = document.createElement("th");
      th.textContent = nom;
      entete.append(th);
    }
    tete.replaceChildren(entete);
    const corps = document.createDocumentFragment();
    for (const ligne of t.premieres) {
      const tr = document.createElement("tr");
      for (const v of ligne) {
        const td = document.createElement("td");
        td.textContent = v;
        tr.append(td);
      }
      corps.append(tr);
    }
    (table.tBodies[0] || table.createTBody()).replaceChildren(corps);
  }

  function remplirTableau() {
    const t = dernier.tables.replications;
    remplirLignes($("replications"), t);
    noterListe($("note-replications"), t, "replications.csv", "replications");
  }

  // --- The charts ---

  // How each series is drawn, in the charts and their legends alike.
  const STYLES = {
    bande90: { fond: "rgba(40, 100, 200, 0.16)", nom: "90 % of the replications" },
    bande50: { fond: "rgba(40, 100, 200, 0.34)", nom: "50 %" },
    mediane: { trait: "#1a4f9c", largeur: 2, nom: "median" },
    moyenne: { trait: "#c2410c", largeur: 2, nom: "sample mean" },
    exacte: { trait: "#c2410c", largeur: 2, tirets: [6, 4], nom: "exact mean" },
    erreurType: { fond: "rgba(194, 65, 12, 0.2)", nom: "exact mean ± σ/√n" },
    survie: { trait: "#187a3a", largeur: 2, nom: "sample share alive" },
    wilson: { fond: "rgba(24, 122, 58, 0.2)", nom: "95 % Wilson interval" },
    survieExacte: { trait: "#187a3a", largeur: 2, tirets: [6, 4], nom: "exact chance alive" },
    auDela: { trait: "#7e22ce", largeur: 2, nom: "sample share above the threshold" },
    auDelaExacte: { trait: "#7e22ce", largeur: 2, tirets: [6, 4], nom: "exact chance above the threshold" },
    femelles: { fond: "rgba(194, 65, 12, 0.75)", nom: "females' share" },
    males: { fond: "rgba(40, 100, 200, 0.6)", nom: "males' share" },
    valeur: { trait: "#111", largeur: 2, nom: "females' reproductive value (right axis)" },
    vivante: { trait: "rgba(30, 80, 160, 0.45)", largeur: 1, nom: "alive at the end" },
    eteinte: { trait: "rgba(200, 30, 30, 0.75)", largeur: 1, nom: "died out (■ when)" },
    enCours: { trait: "#111", largeur: 1.5, nom: "running" },
  };

  const TAILLES = { eventail: [760, 330], survie: [760, 190], spaghetti: [760, 300], structure: [760, 220] };

  // A legend under a chart: each series with its swatch, drawn as in the
  // chart.
  function legende(id, entrees) {
    const bloc = $("legende-" + id);
    const empreinte = JSON.stringify(entrees);
    if (bloc.dataset.empreinte === empreinte) return;
    bloc.dataset.empreinte = empreinte;
    bloc.replaceChildren();
    const ratio = window.devicePixelRatio || 1;
    for (const [cle, nom] of entrees) {
      const style = STYLES[cle];
      const entree = document.createElement("span");
      entree.dataset.serie = cle;
      const c = document.createElement("canvas");
      c.width = 28 * ratio;
      c.height = 12 * ratio;
      const g = c.getContext("2d");
      g.scale(ratio, ratio);
      if (style.fond) {
        g.fillStyle = style.fond;
        g.fillRect(0, 1, 28, 10);
      } else {
        appliquer(g, style);
        g.beginPath();
        g.moveTo(1, 6);
        g.lineTo(27, 6);
        g.stroke();
      }
      entree.append(c, nom || style.nom);
      bloc.append(entree);
    }
  }

  function appliquer(g, style) {
    g.strokeStyle = style.trait;
    g.lineWidth = style.largeur;
    g.setLineDash(style.tirets || []);
  }

  function ligne(g, xs, ys, X, Y, style) {
    appliquer(g, style);
    g.beginPath();
    if (xs.length === 1 && Number.isFinite(ys[0])) {
      // A single month (the start alone): a stroke across where it is.
      g.moveTo(X(xs[0]) + 2, Y(ys[0]));
      g.lineTo(X(xs[0]) + 40, Y(ys[0]));
    }
    let debut = true;
    for (let i = 0; i < xs.length; i++) {
      if (!Number.isFinite(ys[i])) {
        debut = true;
        continue;
      }
      if (debut) g.moveTo(X(xs[i]), Y(ys[i]));
      else g.lineTo(X(xs[i]), Y(ys[i]));
      debut = false;
    }
    g.stroke();
    g.setLineDash([]);
  }

  function bande(g, xs, bas, haut, X, Y, style) {
    g.fillStyle = style.fond;
    g.beginPath();
    for (let i = 0; i < xs.length; i++) (i === 0 ? g.moveTo : g.lineTo).call(g, X(xs[i]), Y(haut[i]));
    for (let i = xs.length - 1; i >= 0; i--) g.lineTo(X(xs[i]), Y(bas[i]));
    g.closePath();
    g.fill();
  }

  // A chart's canvas, blank, at the screen's resolution.
  function toile(id) {
    const canvas = $(id);
    const [largeur, hauteur] = TAILLES[id];
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== largeur * ratio || canvas.height !== hauteur * ratio) {
      canvas.width = largeur * ratio;
      canvas.height = hauteur * ratio;
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = "#fff";
    g.fillRect(0, 0, largeur, hauteur);
    return { g, largeur, hauteur };
  }

  // A chart's frame: the months across, up either the living
  // (log10(1 + n) when asked) or a percentage.
  function cadre(id, nombreMois, maximum, pourcent) {
    const { g, largeur, hauteur } = toile(id);
    const log = !pourcent && $("logarithmique").checked;
    const f = (v) => (log ? Math.log10(1 + v) : v);
    const zone = { x: 70, y: 10, l: largeur - 70 - 14, h: hauteur - 10 - 38 };
    const haut = pourcent ? 1 : Math.max(f(maximum), 1);
    const X = (m) => zone.x + (nombreMois > 0 ? (m / nombreMois) * zone.l : 0);
    const Y = (v) => zone.y + zone.h - (f(Math.max(0, v)) / haut) * zone.h;
    g.strokeStyle = "#999";
    g.fillStyle = "#333";
    g.lineWidth = 1;
    g.font = "11px sans-serif";
    g.strokeRect(zone.x, zone.y, zone.l, zone.h);
    g.textAlign = "right";
    g.textBaseline = "middle";
    const graduations = [];
    if (pourcent) graduations.push(0, 0.25, 0.5, 0.75, 1);
    else if (log) {
      graduations.push(0);
      const pasLog = Math.max(1, Math.ceil(Math.log10(Math.max(10, maximum)) / 10));
      for (let v = 1; v <= maximum * 1.0001; v *= Math.pow(10, pasLog)) graduations.push(v);
    } else {
      const pas = Math.pow(10, Math.floor(Math.log10(Math.max(1, maximum) / 2)));
      for (let v = 0; v <= maximum; v += pas) graduations.push(v);
    }
    for (const v of graduations) {
      const y = Y(v);
      if (y < zone.y - 1) continue;
      g.fillText(pourcent ? `${100 * v} %` : grand(v), zone.x - 4, y);
      g.strokeStyle = "#eee";
      g.beginPath();
      g.moveTo(zone.x + 1, y);
      g.lineTo(zone.x + zone.l - 1, y);
      g.stroke();
    }
    g.textAlign = "center";
    g.textBaseline = "top";
    const pasMois = Math.max(1, Math.ceil(nombreMois / 10 / 5) * 5);
    for (let m = 0; m <= nombreMois; m += pasMois) g.fillText(grand(m), X(m), zone.y + zone.h + 4);
    g.fillText("month", zone.x + zone.l / 2, zone.y + zone.h + 20);
    g.save();
    g.translate(14, zone.y + zone.h / 2);
    g.rotate(-Math.PI / 2);
    g.fillText(pourcent ? "replications alive" : "living rabbits", 0, 0);
    g.restore();
    return { g, X, Y, zone };
  }

  // A chart with nothing of the replications to show: what the page says instead.
  function mot(g, zone, texte) {
    g.fillStyle = "#555";
    g.font = "13px sans-serif";
    g.textAlign = "left";
    g.textBaseline = "top";
    g.fillText(texte, zone.x + 8, zone.y + 6);
  }

  const SANSMOIS = "Too many months for the page: lapins-experience --sortie mois writes them to a file.";

  function moisDe(e, exacte) {
    if (e) return e.mois[e.mois.length - 1];
    return exacte ? exacte.echantillon.mois[exacte.echantillon.mois.length - 1] : 0;
  }

  // The living by month: the replications' median and bands, their mean,
  // and the exact mean with its standard error for as many replications.
  function dessinerVivants(e, exacte, sansMois) {
    const avecEchantillon = e && e.faites > 0;
    const n = avecEchantillon ? e.faites : 0;
    const t = exacte && exacte.echantillon;
    const erreur = t && n > 0 ? t.ecartTypeVivants.map((s) => s / Math.sqrt(n)) : null;
    let maximum = 1;
    if (avecEchantillon)
      for (let i = 0; i < e.mois.length; i++) maximum = Math.max(maximum, e.quantiles[4][i], e.moyenne[i]);
    if (t) t.vivants.forEach((v, i) => (maximum = Math.max(maximum, v + (erreur ? erreur[i] : 0))));
    const { g, X, Y, zone } = cadre("eventail", moisDe(e, exacte), maximum, false);
    if (t && erreur)
      bande(
        g,
        t.mois,
        t.vivants.map((v, i) => v - erreur[i]),
        t.vivants.map((v, i) => v + erreur[i]),
        X,
        Y,
        STYLES.erreurType,
      );
    if (avecEchantillon) {
      bande(g, e.mois, e.quantiles[0], e.quantiles[4], X, Y, STYLES.bande90);
      bande(g, e.mois, e.quantiles[1], e.quantiles[3], X, Y, STYLES.bande50);
      ligne(g, e.mois, e.quantiles[2], X, Y, STYLES.mediane);
      ligne(g, e.mois, e.moyenne, X, Y, STYLES.moyenne);
    }
    if (t) ligne(g, t.mois, t.vivants, X, Y, STYLES.exacte);
    if (sansMois) mot(g, zone, SANSMOIS);
    else if (!avecEchantillon) mot(g, zone, "The replications fill in as they end.");
    const entrees = [];
    const fin = (valeurs) => ` (${chiffre(valeurs[valeurs.length - 1])} at the end)`;
    if (avecEchantillon)
      entrees.push(
        ["mediane", "median" + fin(e.quantiles[2])],
        ["bande50"],
        ["bande90"],
        ["moyenne", "sample mean" + fin(e.moyenne)],
      );
    if (t) entrees.push(["exacte", "exact mean" + fin(t.vivants)]);
    if (erreur) entrees.push(["erreurType", `exact mean ± σ/√n (n = ${grand(n)} replications)`]);
    legende("eventail", entrees);
    noteMois("eventail", e, exacte);
  }

  // What a chart leaves out: months between those drawn.
  function noteMois(id, e, exacte) {
    const pas = e ? e.mois[1] - e.mois[0] : exacte ? exacte.pas : 1;
    const note = $("note-" + id);
    note.textContent = pas > 1 ? `One month in ${grand(pas)} is drawn.` : "";
    note.hidden = pas <= 1;
  }

  // The share of replications alive by month, with Wilson's interval, and
  // the exact chance of being alive.
  function dessinerSurvie(e, exacte, sansMois, quasi) {
    const { g, X, Y, zone } = cadre("survie", moisDe(e, exacte), 1, true);
    const avecEchantillon = e && e.faites > 0;
    if (avecEchantillon) {
      const parts = Array.from(e.vivantes, (v) => v / e.faites);
      const intervalles = Array.from(e.vivantes, (v) => wilson(v, e.faites));
      bande(
        g,
        e.mois,
        intervalles.map((w) => w[0]),
        intervalles.map((w) => w[1]),
        X,
        Y,
        STYLES.wilson,
      );
      ligne(g, e.mois, parts, X, Y, STYLES.survie);
    }
    const t = exacte && exacte.echantillon;
    if (t && t.probabiliteExtinction)
      ligne(
        g,
        t.mois,
        t.probabiliteExtinction.map((p) => 1 - p),
        X,
        Y,
        STYLES.survieExacte,
      );
    const k = quasi && grand(quasi.seuil);
    const q = quasi && quasi.table && quasi.table.echantillon;
    const audela = q ? q.probabilite.map((p) => 1 - p) : null;
    if (avecEchantillon && quasi)
      ligne(
        g,
        e.mois,
        Array.from(e.auDela, (v) => v / e.faites),
        X,
        Y,
        STYLES.auDela,
      );
    if (audela) ligne(g, q.mois, audela, X, Y, STYLES.auDelaExacte);
    if (sansMois) mot(g, zone, SANSMOIS);
    const entrees = [];
    const pc = (p) => (100 * p).toFixed(1);
    if (avecEchantillon) {
      const fin = e.vivantes[e.vivantes.length - 1];
      const [bas, haut] = wilson(fin, e.faites);
      entrees.push(
        ["survie", `sample share alive (${pc(fin / e.faites)} % at the end)`],
        ["wilson", `95 % Wilson interval [${pc(bas)}, ${pc(haut)}]`],
      );
    }
    if (t && t.probabiliteExtinction)
      entrees.push([
        "survieExacte",
        `exact chance alive (${(100 * (1 - t.probabiliteExtinction[t.probabiliteExtinction.length - 1])).toFixed(1)} % at the end)`,
      ]);
    if (avecEchantillon && quasi)
      entrees.push([
        "auDela",
        `sample share with more than ${k} alive (${pc(e.auDela[e.auDela.length - 1] / e.faites)} % at the end)`,
      ]);
    if (audela)
      entrees.push([
        "auDelaExacte",
        `exact chance of more than ${k} alive (${pc(audela[audela.length - 1])} % at the end)`,
      ]);
    legende("survie", entrees);
    const note = $("note-survie");
    note.textContent =
      quasi && quasi.sans
        ? `The exact chance of more than ${k} alive is left to lapins-experience --seuils ${quasi.seuil} ` +
          `--sortie quasiextinction: ${quasi.sans}.`
        : "";
    note.hidden = note.textContent === "";
  }

  // Five ticks or so from 0 to maximum, 1, 2 or 5 times a power of ten
  // apart, and how many decimals their labels take.
  function graduations(maximum) {
    const puissance = Math.pow(10, Math.floor(Math.log10(maximum / 5)));
    const pas = [1, 2, 5, 10].map((f) => f * puissance).find((p) => maximum / p <= 6);
    const valeurs = [];
    for (let i = 0; i * pas <= maximum; i++) valeurs.push(i * pas);
    return { valeurs, decimales: Math.max(0, -Math.floor(Math.log10(pas))) };
  }

  // The stable structure by age (the module's rows, see
  // explorateurStructureParAge): each age's shares of females and males
  // stacked, the females' reproductive value on an axis of its own; ages
  // drawn up to the last whose share is a thousandth of the largest's.
  function dessinerStructure(s) {
    const { g, largeur, hauteur } = toile("structure");
    const zone = { x: 70, y: 10, l: largeur - 70 - 56, h: hauteur - 10 - 38 };
    const v = s && s.echantillon;
    const stable = v && v.age.length > 0 && Number.isFinite(v.partFemelles[0]);
    const note = $("note-structure");
    note.hidden = true;
    g.strokeStyle = "#999";
    g.lineWidth = 1;
    g.strokeRect(zone.x, zone.y, zone.l, zone.h);
    if (!stable) {
      mot(
        g,
        zone,
        s
          ? "No young can be born: there is no stable structure."
          : "Too many months for the page: lapins-experience --sortie structure writes it.",
      );
      legende("structure", []);
      return;
    }
    const parts = v.age.map((a, i) => v.partFemelles[i] + v.partMales[i]);
    const plusGrande = Math.max(...parts);
    let ages = 12;
    parts.forEach((p, i) => p >= plusGrande / 1000 && (ages = Math.max(ages, v.age[i] + 1)));
    ages = Math.min(v.age.length, Math.ceil(ages / 12) * 12);
    const valeurMax = Math.max(1, ...v.valeurFemelles.slice(0, ages).filter(Number.isFinite));
    const X = (a) => zone.x + (a / ages) * zone.l;
    const gauche = (p) => zone.y + zone.h - (p / (plusGrande * 1.05)) * zone.h;
    const droite = (r) => zone.y + zone.h - (r / (valeurMax * 1.05)) * zone.h;
    axesStructure(g, zone, largeur, { ages, X, plusGrande, gauche, valeurMax, droite });
    for (let a = 0; a < ages; a++) {
      const x = X(a) + 0.5;
      const l = Math.max(1, zone.l / ages - 1);
      g.fillStyle = STYLES.femelles.fond;
      g.fillRect(x, gauche(v.partFemelles[a]), l, zone.y + zone.h - gauche(v.partFemelles[a]));
      g.fillStyle = STYLES.males.fond;
      g.fillRect(x, gauche(parts[a]), l, gauche(v.partFemelles[a]) - gauche(parts[a]));
    }
    const milieux = v.age.slice(0, ages).map((a) => a + 0.5);
    ligne(g, milieux, v.valeurFemelles.slice(0, ages), X, droite, STYLES.valeur);
    const somme = (c) => c.reduce((a, b) => a + b, 0);
    legende("structure", [
      ["femelles", `females' share (${(100 * somme(v.partFemelles)).toFixed(1)} % in all)`],
      ["males", `males' share (${(100 * somme(v.partMales)).toFixed(1)} % in all)`],
      ["valeur"],
    ]);
    note.textContent =
      ages < v.age.length ? `Ages from ${grand(ages)} months on, each under a thousandth of the largest share, are not drawn.` : "";
    note.hidden = note.textContent === "";
  }

  // The structure chart's axes: the ages across, the shares on the left
  // (in %), the reproductive values on the right.
  function axesStructure(g, zone, largeur, { ages, X, plusGrande, gauche, valeurMax, droite }) {
    g.font = "11px sans-serif";
    g.fillStyle = "#333";
    g.textBaseline = "middle";
    const { valeurs: pcs, decimales } = graduations(plusGrande * 100);
    for (const p of pcs) {
      g.textAlign = "right";
      g.fillText(`${p.toFixed(decimales)} %`, zone.x - 4, gauche(p / 100));
      g.strokeStyle = "#eee";
      g.beginPath();
      g.moveTo(zone.x + 1, gauche(p / 100));
      g.lineTo(zone.x + zone.l - 1, gauche(p / 100));
      g.stroke();
    }
    g.textAlign = "left";
    for (const r of graduations(valeurMax).valeurs) g.fillText(grand(r), zone.x + zone.l + 4, droite(r));
    g.textAlign = "center";
    g.textBaseline = "top";
    const pasAge = Math.max(1, Math.ceil(ages / 10 / 6) * 6);
    for (let a = 0; a <= ages; a += pasAge) g.fillText(grand(a), X(a), zone.y + zone.h + 4);
    g.fillText("age (months)", zone.x + zone.l / 2, zone.y + zone.h + 20);
    for (const [x, angle, texte] of [
      [14, -Math.PI / 2, "share of the rabbits"],
      [largeur - 10, Math.PI / 2, "reproductive value"],
    ]) {
      g.save();
      g.translate(x, zone.y + zone.h / 2);
      g.rotate(angle);
      g.fillText(texte, 0, 0);
      g.restore();
    }
  }

  // How fast the expected structure nears the stable one, in words, from
  // croissance's row.
  function convergence(t) {
    if (!t) return "";
    const c = (nom) => t.premieres[0][t.colonnes.indexOf(nom)];
    const rapport = c("rapportAmortissement");
    const mois = c("moisConvergence");
    if (rapport === "") return "Without growth (λ = 0) there is no stable structure to tend to.";
    const vitesse =
      rapport === "inf"
        ? "at once (λ has no companion: the damping ratio λ / |λ₂| is infinite)"
        : `about ${Number(rapport).toFixed(3)}-fold a month (the damping ratio λ / |λ₂|)`;
    const quand =
      mois === "" || mois === "-1"
        ? "never comes within 1 % of it"
        : `comes within 1 % of it (in total variation) by month ${grand(Number(mois))}`;
    return `The expected structure's distance to the stable one shrinks ${vitesse}: it ${quand}.`;
  }

  // The structure's rows by age, listed under its chart.
  function remplirStructure() {
    const s = dernier.structureParAge;
    const bloc = $("structure-par-age");
    bloc.hidden = !s;
    if (s) remplirLignes(bloc.querySelector("table"), s);
    $("convergence").textContent = convergence(dernier.tables.croissance);
  }

  // Wilson's score interval for a share, its bounds exactly 0 and 1 at the
  // ends, as the sweep's figures take it.
  function wilson(succes, n) {
    if (n === 0) return [0, 1];
    const z = 1.959963984540054;
    const p = succes / n;
    const centre = (p + (z * z) / (2 * n)) / (1 + (z * z) / n);
    const demi = (z / (1 + (z * z) / n)) * Math.sqrt((p * (1 - p)) / n + (z * z) / (4 * n * n));
    return [succes === 0 ? 0 : centre - demi, succes === n ? 1 : centre + demi];
  }

  // The living by month of each replication drawn, those that died out in red.
  function dessinerSpaghetti(e, sansMois) {
    let maximum = 1;
    const traces = e ? e.traces : [];
    for (const t of traces) for (const v of t.valeurs) if (v > maximum) maximum = v;
    const { g, X, Y, zone } = cadre("spaghetti", moisDe(e, null), maximum, false);
    const vues = new Set();
    for (const t of traces) {
      const serie = t.extinction >= 0 ? "eteinte" : t.finie ? "vivante" : "enCours";
      vues.add(serie);
      ligne(g, e.mois.slice(0, t.valeurs.length), t.valeurs, X, Y, STYLES[serie]);
      if (t.extinction >= 0) {
        g.fillStyle = "rgba(200, 30, 30, 0.9)";
        g.fillRect(X(t.extinction) - 2, Y(0) - 2, 4, 4);
      }
    }
    if (sansMois) mot(g, zone, SANSMOIS);
    const noms = { enCours: e && `replication ${grand(e.faites + 1)}, running` };
    legende(
      "spaghetti",
      ["vivante", "eteinte", "enCours"].filter((serie) => vues.has(serie)).map((serie) => [serie, noms[serie]]),
    );
    const note = $("note-spaghetti");
    const montrees = e && e.dessinees < e.faites;
    note.textContent = montrees
      ? `The first ${grand(e.dessinees)} of ${grand(e.faites)} replications are drawn.` +
        (e.mois[1] - e.mois[0] > 1 ? ` One month in ${grand(e.mois[1] - e.mois[0])}.` : "")
      : e && e.mois.length > 1 && e.mois[1] - e.mois[0] > 1
        ? `One month in ${grand(e.mois[1] - e.mois[0])} is drawn.`
        : "";
    note.hidden = note.textContent === "";
  }

  // --- Start ---

  async function commencer() {
    $("annuler").addEventListener("click", () => {
      if (!enCours) return;
      enCours = null;
      $("annuler").disabled = true;
      $("etat").textContent = "cancelled";
      if (dernier && !dernier.fini) $("vues").classList.add("perime");
      $("progres").value = 0;
      afficherAvis("");
      marquer("annule");
      demarrer();
    });
    $("defauts").addEventListener("click", () => {
      history.replaceState(null, "", "#");
      lireFragment();
      planifier();
    });
    $("logarithmique").addEventListener("change", () => redessiner(true));
    window.addEventListener("hashchange", () => {
      lireFragment();
      planifier();
    });
    module = await WebAssembly.compile(octetsDuBinaire());
    description = await demarrer();
    construireChamps();
    lireFragment();
    planifier();
  }

  // For scripts and tests: a new worker whose memory stops at that many
  // 64 kB pages.
  window.explorateur = {
    limiterMemoire(pages) {
      window.explorateurPagesMemoire = pages;
      return demarrer();
    },
  };
  commencer().catch((e) => afficherErreur("the explorer could not start: " + e));
})();
