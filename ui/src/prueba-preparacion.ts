import "@testing-library/jest-dom/vitest";
import { beforeAll, beforeEach } from "vitest";
import { configure } from "@testing-library/react";
import { olvidar_recuerdos } from "./marco/recuerdos";
import { usar_tablas } from "./textos/idioma";
import { tablas } from "./textos/tablas";
import { precargar_todas } from "./marco/diferidas";

// The page fetches one language's dictionary when it is chosen; units get
// every table at once, merged from the area files.
usar_tablas(tablas);

// A limit for findBy/waitFor, generous for a loaded machine.
configure({ asyncUtilTimeout: 5000 });

// Every case starts with nothing kept from an earlier one.
beforeEach(() => olvidar_recuerdos());

// The deferred screens a case's file reaches (through the frame) are there
// before its first case, as the page's idle fetch has them before a click.
beforeAll(() => precargar_todas(), 120_000);
