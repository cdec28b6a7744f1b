// The explorer's page: a field and a slider for each constant the module
// describes, the experiment run in a worker at each change, and its views.
"use strict";
(() => {
  const PAGESMEMOIRE = 32768; // 2 GB, the module's largest memory
  const ATTENTE = 40; // ms between the last change and the run
  const $ = (id) => document.getElementById(id);

  let module = null; // WebAssembly.Module, compiled once
  let travailleur = null;
  let description = null;
  let pret = null; // resolves when the worker has started
  let enCours = null; // {id, debut} of the run in the worker
  let numero = 0;
  let minuterie = null;
  let changement = 0; // performance.now() of the change the next run answers
  let extras = []; // words of the fragment that name no constant: refused by the module
  let dernier = null; // the last experiment's outputs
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
          resoudre(m.description);
        }
      };
    });
    travailleur.onerror = (e) => afficherErreur("the computation failed: " + e.message);
    travailleur.postMessage({ type: "demarrer", module, pages: pagesMemoire() });
    return pret;
  }

  // The field of each constant, and of the key.
  function champ(nom) {
    return document.querySelector(`input[type=text][name="${nom}"]`);
  }

  function construireChamps() {
    const champs = $("champs");
    for (const c of description.constantes) {
      const bloc = document.createElement("div");
      bloc.className = "constante";
      const etiquette = document.createElement("label");
      etiquette.textContent = c.nom;
      etiquette.htmlFor = "champ-" + c.nom;
      const curseur = document.createElement("input");
      curseur.type = "range";
      curseur.name = "curseur-" + c.nom;
      curseur.setAttribute("aria-label", c.nom);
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
      texte.inputMode = c.sorte === "entier" ? "numeric" : "decimal";
      texte.value = c.defaut;
      curseur.value = c.defaut;
      curseur.addEventListener("input", () => {
        texte.value = curseur.value;
        modifie();
      });
      texte.addEventListener("input", () => {
        if (/^[0-9.eE+-]+$/.test(texte.value) && Number.isFinite(Number(texte.value)))
          curseur.value = texte.value;
        modifie();
      });
      bloc.append(etiquette, curseur, texte);
      champs.append(bloc);
    }
    const graine = champ("graine");
    graine.value = description.graine;
    graine.addEventListener("input", modifie);

    const telechargements = $("telechargements");
    for (const { nom: sorte } of description.sortes) {
      const bouton = document.createElement("button");
      bouton.type = "button";
      bouton.dataset.sorte = sorte;
      bouton.textContent = nomFichier(sorte);
      bouton.disabled = true;
      bouton.addEventListener("click", () => telecharger(sorte));
      telechargements.append(bouton);
    }
  }

  function nomFichier(sorte) {
    return sorte + (sorte === "rapport" ? ".txt" : ".csv");
  }

  function telecharger(sorte) {
    if (!dernier) return;
    const lien = document.createElement("a");
    lien.href = URL.createObjectURL(new Blob([dernier.sorties[sorte]], { type: "application/octet-stream" }));
    lien.download = nomFichier(sorte);
    document.body.append(lien);
    lien.click();
    lien.remove();
    setTimeout(() => URL.revokeObjectURL(lien.href), 10000);
  }

  // The fields as lapins-experience's words, one a line.
  function arguments_() {
    const mots = description.constantes.map((c) => c.nom + "=" + champ(c.nom).value);
    mots.push(...extras);
    mots.push("--graine=" + champ("graine").value);
    return mots.join("\n");
  }

  // #NAME=value&...&graine=K1,K2: each value percent-encoded, its commas kept.
  function coder(valeur) {
    return encodeURIComponent(valeur).replace(/%2C/gi, ",");
  }

  function fragment() {
    const paires = description.constantes.map((c) => c.nom + "=" + coder(champ(c.nom).value));
    for (const mot of extras) {
      const egal = mot.indexOf("=");
      paires.push(egal < 0 ? coder(mot) : coder(mot.slice(0, egal)) + "=" + coder(mot.slice(egal + 1)));
    }
    paires.push("graine=" + coder(champ("graine").value));
    return "#" + paires.join("&");
  }

  function lireFragment() {
    extras = [];
    for (const c of description.constantes) {
      champ(c.nom).value = c.defaut;
    }
    champ("graine").value = description.graine;
    const texte = location.hash.replace(/^#/, "");
    if (texte === "") return;
    for (const paire of texte.split("&")) {
      const egal = paire.indexOf("=");
      let nom, valeur;
      try {
        nom = decodeURIComponent(egal < 0 ? paire : paire.slice(0, egal));
        valeur = egal < 0 ? "" : decodeURIComponent(paire.slice(egal + 1));
      } catch (e) {
        nom = paire;
        valeur = "";
      }
      if (nom === "graine") champ("graine").value = valeur;
      else if (description.constantes.some((c) => c.nom === nom)) champ(nom).value = valeur;
      else extras.push(egal < 0 ? nom : nom + "=" + valeur);
    }
    for (const c of description.constantes) {
      const v = champ(c.nom).value;
      if (Number.isFinite(Number(v))) document.querySelector(`input[name="curseur-${c.nom}"]`).value = v;
    }
  }

  function modifie() {
    extras = [];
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

  function marquer(nom) {
    document.body.dataset.etat = nom;
  }

  async function lancer() {
    const args = arguments_();
    history.replaceState(null, "", fragment());
    document.body.dataset.attente = "";
    // A run still going is of fields that changed since: ended.
    if (enCours) await demarrer();
    else await pret;
    const id = ++numero;
    enCours = { id, debut: changement, fragment: location.hash };
    $("annuler").disabled = false;
    $("etat").textContent = "running…";
    $("progres").value = 0;
    marquer("calcul");
    travailleur.postMessage({ type: "lancer", id, arguments: args, sortes: description.sortes.map((s) => s.nom) });
  }

  function recevoir(e) {
    const m = e.data;
    if (m.type === "journal") {
      console.log(m.ligne);
      return;
    }
    if (!enCours || m.id !== enCours.id) return;
    if (m.type === "progres") {
      $("progres").value = m.total > 0 ? m.faits / m.total : 0;
      $("etat").textContent = `running… ${Math.floor((100 * m.faits) / Math.max(1, m.total))} %`;
      return;
    }
    if (m.type !== "fini") return;
    const debut = enCours.debut;
    // What the views show: the experiment of that fragment.
    document.body.dataset.fait = enCours.fragment;
    enCours = null;
    $("annuler").disabled = true;
    $("progres").value = m.code === 0 ? 1 : 0;
    for (const c of description.constantes) champ(c.nom).classList.remove("refuse");
    champ("graine").classList.remove("refuse");
    if (m.code === 2) {
      // Refused: nothing ran. The field the message names is marked.
      afficherErreur(m.message);
      const nom = (/^[^:]+: (?:--)?([A-Za-z]+)/.exec(m.message) || [])[1];
      if (nom && champ(nom)) champ(nom).classList.add("refuse");
      $("vues").classList.add("perime");
      $("etat").textContent = "refused";
      marquer("refuse");
      return;
    }
    etat.executions++;
    document.body.dataset.executions = String(etat.executions);
    if (m.code === 1) {
      afficherErreur(m.message);
      $("vues").classList.add("perime");
      $("etat").textContent = "out of memory";
      dernier = null;
      for (const b of document.querySelectorAll("#telechargements button")) b.disabled = true;
      marquer("memoire");
      demarrer(); // the memory the module grew to stays with the old worker
      return;
    }
    afficherErreur("");
    dernier = { sorties: m.sorties };
    afficher();
    $("vues").classList.remove("perime");
    for (const b of document.querySelectorAll("#telechargements button")) {
      b.disabled = !(b.dataset.sorte in m.sorties);
      b.title = b.disabled ? "too many rows for the page: lapins-experience --sortie " + b.dataset.sorte : "";
    }
    const delai = performance.now() - debut;
    document.body.dataset.delai = delai.toFixed(1);
    document.body.dataset.duree = m.duree.toFixed(1);
    $("etat").textContent = `done in ${m.duree.toFixed(0)} ms`;
    marquer("fini");
  }

  // --- The views ---

  const decodeur = new TextDecoder("utf-8");

  function lignesCsv(octets) {
    const lignes = decodeur.decode(octets).split("\n");
    if (lignes[lignes.length - 1] === "") lignes.pop();
    return lignes.map((l) => l.split(","));
  }

  // Living by month of each replication, from the rows of mois.
  function moisParReplication() {
    const lignes = lignesCsv(dernier.sorties.mois);
    const replications = [];
    for (let i = 1; i < lignes.length; i++) {
      const r = Number(lignes[i][0]) - 1;
      (replications[r] || (replications[r] = [])).push(Number(lignes[i][2]));
    }
    return replications;
  }

  function quantile(tries, p) {
    if (tries.length === 0) return 0;
    const x = p * (tries.length - 1);
    const i = Math.floor(x);
    return i + 1 < tries.length ? tries[i] + (x - i) * (tries[i + 1] - tries[i]) : tries[i];
  }

  function wilson(succes, n) {
    if (n === 0) return [0, 1];
    const z = 1.959963984540054;
    const p = succes / n;
    const centre = (p + (z * z) / (2 * n)) / (1 + (z * z) / n);
    const demi = ((z / (1 + (z * z) / n)) * Math.sqrt((p * (1 - p)) / n + (z * z) / (4 * n * n)));
    return [Math.max(0, centre - demi), Math.min(1, centre + demi)];
  }

  function afficher() {
    $("rapport").textContent = decodeur.decode(dernier.sorties.rapport);
    if (dernier.sorties.mois) {
      const replications = moisParReplication();
      dessinerEventail(replications, theorie());
      dessinerSpaghetti(replications);
    } else {
      for (const id of ["eventail", "spaghetti"]) {
        const g = $(id).getContext("2d");
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.fillStyle = "#fff";
        g.fillRect(0, 0, $(id).width, $(id).height);
        g.fillStyle = "#555";
        g.font = "14px sans-serif";
        g.textAlign = "left";
        g.textBaseline = "top";
        g.fillText("Too many months for the page: lapins-experience --sortie mois writes them to a file.", 20, 20);
      }
    }
    remplirTableau();
    remplirChiffres();
  }

  // The exact expectations by month, where the module writes them:
  // {vivants, perdure} arrays indexed by month.
  function theorie() {
    if (!dernier.sorties.theorie) return null;
    const lignes = lignesCsv(dernier.sorties.theorie);
    const colonne = (nom) => lignes[0].indexOf(nom);
    const v = colonne("vivants"),
      e = colonne("probabiliteExtinction");
    if (v < 0 || e < 0) return null;
    const t = { vivants: [], perdure: [] };
    for (let i = 1; i < lignes.length; i++) {
      t.vivants.push(Number(lignes[i][v]));
      t.perdure.push(1 - Number(lignes[i][e]));
    }
    return t;
  }

  // The sorts of one row (the report's figures, the growth), name by value.
  function remplirChiffres() {
    const bloc = $("chiffres");
    bloc.replaceChildren();
    for (const { nom: sorte } of description.sortes) {
      if (sorte === "replications" || !dernier.sorties[sorte] || sorte === "rapport") continue;
      const lignes = lignesCsv(dernier.sorties[sorte]);
      if (lignes.length !== 2) continue;
      const table = document.createElement("table");
      const titre = document.createElement("caption");
      titre.textContent = sorte;
      table.append(titre);
      lignes[0].forEach((nom, i) => {
        const tr = document.createElement("tr");
        const th = document.createElement("th");
        th.textContent = nom;
        const td = document.createElement("td");
        td.textContent = lignes[1][i];
        tr.append(th, td);
        table.append(tr);
      });
      bloc.append(table);
    }
  }

  function remplirTableau() {
    const lignes = lignesCsv(dernier.sorties.replications);
    const table = $("replications");
    const entete = document.createElement("tr");
    for (const nom of lignes[0]) {
      const th = document.createElement("th");
      th.textContent = nom;
      entete.append(th);
    }
    table.tHead.replaceChildren(entete);
    const corps = document.createDocumentFragment();
    for (let i = 1; i < lignes.length; i++) {
      const tr = document.createElement("tr");
      for (const v of lignes[i]) {
        const td = document.createElement("td");
        td.textContent = v;
        tr.append(td);
      }
      corps.append(tr);
    }
    table.tBodies[0].replaceChildren(corps);
  }

  // A chart's frame: the months across, the living up (log10(1 + n) when
  // asked), and for the fan chart a percentage on the right.
  function cadre(canvas, nombreMois, maximum, droite) {
    const ratio = window.devicePixelRatio || 1;
    const largeur = 760,
      hauteur = 360;
    canvas.width = largeur * ratio;
    canvas.height = hauteur * ratio;
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = "#fff";
    g.fillRect(0, 0, largeur, hauteur);
    const log = $("logarithmique").checked;
    const f = (v) => (log ? Math.log10(1 + v) : v);
    const zone = { x: 62, y: 24, l: largeur - 62 - (droite ? 48 : 14), h: hauteur - 24 - 38 };
    const haut = Math.max(f(maximum), 1);
    const X = (m) => zone.x + (nombreMois > 0 ? (m / nombreMois) * zone.l : 0);
    const Y = (v) => zone.y + zone.h - (f(v) / haut) * zone.h;
    g.strokeStyle = "#999";
    g.fillStyle = "#333";
    g.lineWidth = 1;
    g.font = "11px sans-serif";
    g.strokeRect(zone.x, zone.y, zone.l, zone.h);
    g.textAlign = "right";
    g.textBaseline = "middle";
    const graduations = [];
    if (log) {
      graduations.push(0);
      for (let v = 1; v <= maximum * 1.0001; v *= 10) graduations.push(v);
    } else {
      const pas = Math.pow(10, Math.floor(Math.log10(Math.max(1, maximum) / 2)));
      for (let v = 0; v <= maximum; v += pas) graduations.push(v);
    }
    for (const v of graduations) {
      const y = Y(v);
      if (y < zone.y - 1) continue;
      g.fillText(v.toLocaleString("en-US"), zone.x - 4, y);
      g.strokeStyle = "#eee";
      g.beginPath();
      g.moveTo(zone.x + 1, y);
      g.lineTo(zone.x + zone.l - 1, y);
      g.stroke();
    }
    g.textAlign = "center";
    g.textBaseline = "top";
    const pasMois = Math.max(1, Math.ceil(nombreMois / 10 / 5) * 5);
    for (let m = 0; m <= nombreMois; m += pasMois) g.fillText(String(m), X(m), zone.y + zone.h + 4);
    g.fillText("month", zone.x + zone.l / 2, zone.y + zone.h + 20);
    g.save();
    g.translate(12, zone.y + zone.h / 2);
    g.rotate(-Math.PI / 2);
    g.fillText("living rabbits", 0, 0);
    g.restore();
    return { g, X, Y, zone };
  }

  function dessinerEventail(replications, exacte) {
    const canvas = $("eventail");
    const nombreMois = replications.length ? replications[0].length - 1 : 0;
    const parMois = [];
    let maximum = 1;
    for (let m = 0; m <= nombreMois; m++) {
      const valeurs = replications.map((r) => r[m]).sort((a, b) => a - b);
      const vivantes = valeurs.filter((v) => v > 0).length;
      const q = [0.05, 0.25, 0.5, 0.75, 0.95].map((p) => quantile(valeurs, p));
      parMois.push({ q, part: valeurs.length ? vivantes / valeurs.length : 0, wilson: wilson(vivantes, valeurs.length) });
      maximum = Math.max(maximum, q[4]);
    }
    const { g, X, Y, zone } = cadre(canvas, nombreMois, maximum, true);
    const bande = (bas, haut, couleur) => {
      g.fillStyle = couleur;
      g.beginPath();
      parMois.forEach((p, m) => (m === 0 ? g.moveTo(X(m), Y(p.q[haut])) : g.lineTo(X(m), Y(p.q[haut]))));
      for (let m = nombreMois; m >= 0; m--) g.lineTo(X(m), Y(parMois[m].q[bas]));
      g.closePath();
      g.fill();
    };
    bande(0, 4, "rgba(40, 100, 200, 0.18)");
    bande(1, 3, "rgba(40, 100, 200, 0.35)");
    g.strokeStyle = "#1a4f9c";
    g.lineWidth = 2;
    g.beginPath();
    parMois.forEach((p, m) => (m === 0 ? g.moveTo(X(m), Y(p.q[2])) : g.lineTo(X(m), Y(p.q[2]))));
    g.stroke();
    // The share alive, on the right-hand scale.
    const P = (p) => zone.y + zone.h - p * zone.h;
    g.fillStyle = "rgba(220, 120, 20, 0.2)";
    g.beginPath();
    parMois.forEach((p, m) => (m === 0 ? g.moveTo(X(m), P(p.wilson[1])) : g.lineTo(X(m), P(p.wilson[1]))));
    for (let m = nombreMois; m >= 0; m--) g.lineTo(X(m), P(parMois[m].wilson[0]));
    g.closePath();
    g.fill();
    g.strokeStyle = "#d0700a";
    g.lineWidth = 1.5;
    g.beginPath();
    parMois.forEach((p, m) => (m === 0 ? g.moveTo(X(m), P(p.part)) : g.lineTo(X(m), P(p.part))));
    g.stroke();
    if (exacte) {
      // The exact expectation of the living and chance of survival, dashed.
      g.save();
      g.setLineDash([6, 4]);
      g.lineWidth = 2;
      g.strokeStyle = "#187a3a";
      g.beginPath();
      exacte.vivants.forEach((v, m) => (m === 0 ? g.moveTo(X(m), Y(v)) : g.lineTo(X(m), Y(v))));
      g.stroke();
      g.strokeStyle = "#8a3c00";
      g.beginPath();
      exacte.perdure.forEach((p, m) => (m === 0 ? g.moveTo(X(m), P(p)) : g.lineTo(X(m), P(p))));
      g.stroke();
      g.restore();
    }
    document.body.dataset.theorie = exacte ? "1" : "";
    g.fillStyle = "#b05a00";
    g.textAlign = "left";
    g.textBaseline = "middle";
    for (let p = 0; p <= 100; p += 25) g.fillText(p + " %", zone.x + zone.l + 4, P(p / 100));
    const fin = parMois[nombreMois];
    g.textAlign = "left";
    g.textBaseline = "top";
    g.fillStyle = "#333";
    g.fillText(
      `median, 50 % and 90 % bands; surviving: ${(100 * fin.part).toFixed(1)} % [${(100 * fin.wilson[0]).toFixed(1)}, ${(100 * fin.wilson[1]).toFixed(1)}]` +
        (exacte ? `; dashed: exact mean, and exact chance of survival ${(100 * exacte.perdure[nombreMois]).toFixed(1)} %` : ""),
      zone.x,
      5
    );
  }

  function dessinerSpaghetti(replications) {
    const canvas = $("spaghetti");
    const nombreMois = replications.length ? replications[0].length - 1 : 0;
    let maximum = 1;
    for (const r of replications) for (const v of r) if (v > maximum) maximum = v;
    const { g, X, Y } = cadre(canvas, nombreMois, maximum, false);
    g.lineWidth = 1;
    for (const r of replications) {
      const eteinte = r[r.length - 1] === 0;
      g.strokeStyle = eteinte ? "rgba(200, 30, 30, 0.75)" : "rgba(30, 80, 160, 0.45)";
      g.beginPath();
      r.forEach((v, m) => (m === 0 ? g.moveTo(X(m), Y(v)) : g.lineTo(X(m), Y(v))));
      g.stroke();
      if (eteinte) {
        const m = r.indexOf(0);
        g.fillStyle = "rgba(200, 30, 30, 0.9)";
        g.fillRect(X(m) - 2, Y(0) - 2, 4, 4);
      }
    }
  }

  // --- Start ---

  async function commencer() {
    $("annuler").addEventListener("click", () => {
      if (!enCours) return;
      enCours = null;
      $("annuler").disabled = true;
      $("etat").textContent = "cancelled";
      $("progres").value = 0;
      marquer("annule");
      demarrer();
    });
    $("defauts").addEventListener("click", () => {
      history.replaceState(null, "", "#");
      lireFragment();
      planifier();
    });
    $("logarithmique").addEventListener("change", () => dernier && afficher());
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
