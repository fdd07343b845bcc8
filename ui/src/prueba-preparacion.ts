import "@testing-library/jest-dom/vitest";
import { beforeEach } from "vitest";
import { configure } from "@testing-library/react";
import { olvidar_recuerdos } from "./marco/recuerdos";

// A limit for findBy/waitFor, generous for a loaded machine.
configure({ asyncUtilTimeout: 5000 });

// Every case starts with nothing kept from an earlier one.
beforeEach(() => olvidar_recuerdos());
